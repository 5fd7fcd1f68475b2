// The chipset's SMBus host controller and the bus behind it. The controller decodes
// 32 I/O ports at the base that PCI function 0:31.4 holds in register 0x20 (read at
// every reset). Host status flags are write-one-to-clear; bit 6 is the in-use
// semaphore, set by a status read that finds it clear and freed by writing it.
// Writing host control with the start bit runs the transaction on the device at the
// address: send/receive byte, byte data, word data and block (with the byte-done
// handshake and the last-byte bit); PEC when host control bit 7 and auxiliary control
// bit 0 are both set. An address no device answers sets device error.
// Profile key "smbus": { "never_completes": false, "firmware_holds_semaphore": false,
//   "byte_done_stalls": false,
//   "devices": { "0x50": { "registers": { "0x00": "0x12" }, "block_count": 32 } } }.
// The deliverable's counterpart: hw/smbus_registers.h.
#ifndef VBOARD_SMBUS_CONTROLLER_H
#define VBOARD_SMBUS_CONTROLLER_H

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/reg_field.h"

namespace vboard {

// A device on the bus, addressed by its 7-bit address. The defaults treat it as a
// file of 256 byte registers: words and blocks at consecutive registers.
class SmbusTarget {
public:
    virtual ~SmbusTarget() = default;
    virtual uint8_t read(uint8_t command) = 0;
    virtual void write(uint8_t command, uint8_t value) = 0;
    // Send byte / receive byte: the byte written to or read from the device's pointer.
    virtual void send_byte(uint8_t value) { pointer_ = value; }
    virtual uint8_t receive_byte() { return read(pointer_); }
    // The bytes a block read at `command` answers with (the count is their number).
    virtual std::vector<uint8_t> read_block(uint8_t command);
    virtual void write_block(uint8_t command, const std::vector<uint8_t> &bytes);
    // How many bytes a block read answers with (at most 255).
    unsigned block_count = 32;
    // While false the device does not acknowledge its address.
    bool present = true;

protected:
    uint8_t pointer_ = 0;
};

// A plain register file; what generic profile devices are.
class SmbusRegisterFile : public SmbusTarget {
public:
    std::array<uint8_t, 256> registers{};
    uint8_t read(uint8_t command) override { return registers[command]; }
    void write(uint8_t command, uint8_t value) override { registers[command] = value; }
};

// A register file's start state from its profile entry: "registers" over zeros,
// "block_count" and "present" when given.
void load_register_file(SmbusRegisterFile &device, const nlohmann::json &entry);
// The bus's handle on a device the board owns (the bus does not keep it alive).
inline std::shared_ptr<SmbusTarget> borrowed(SmbusTarget &device) {
    return std::shared_ptr<SmbusTarget>(std::shared_ptr<void>(), &device);
}

struct SmbusTransaction {
    enum Protocol : uint8_t { Byte, ByteData, WordData, Block, Invalid };
    enum Outcome : uint8_t { Done, NoDevice, Hung, Incomplete };
    uint8_t address;  // 7-bit
    bool read;
    Protocol protocol;
    uint8_t command;  // for a send byte: the byte sent
    bool pec;
    // Bytes moved, in order (a block read: the bytes the host took).
    std::vector<uint8_t> data;
    Outcome outcome;
    uint8_t block_count = 0;  // the count a block read announced
    bool last_byte_flagged = false;  // a block read ended by the host's last-byte bit
};

class SmbusController {
public:
    static constexpr uint16_t kPorts = 32;

    // The registers' layouts as the controller decodes them. Their counterparts on the
    // deliverable side: SmbusStatus, SmbusControl and the address byte in
    // hw/smbus_registers.h.
    struct HostStatus {
        using HostBusy = RegBit<uint8_t, 0>;
        using Interrupt = RegBit<uint8_t, 1>;
        using DeviceError = RegBit<uint8_t, 2>;
        using BusError = RegBit<uint8_t, 3>;
        using Failed = RegBit<uint8_t, 4>;
        using Alert = RegBit<uint8_t, 5>;
        using InUse = RegBit<uint8_t, 6>;
        using ByteDone = RegBit<uint8_t, 7>;
    };
    struct HostControl {
        using Protocol = RegField<uint8_t, 2, 4>;
        using LastByte = RegBit<uint8_t, 5>;
        using Start = RegBit<uint8_t, 6>;
        using PecEnable = RegBit<uint8_t, 7>;
    };
    struct SlaveAddress {
        using Read = RegBit<uint8_t, 0>;
        using Address = RegField<uint8_t, 1, 7>;
    };
    struct AuxControl {
        using Pec = RegBit<uint8_t, 0>;
        using Writable = RegField<uint8_t, 0, 1>;
    };
    // Host status bits.
    static constexpr uint8_t kHostBusy = HostStatus::HostBusy::kMask,
                             kInterrupt = HostStatus::Interrupt::kMask,
                             kDeviceError = HostStatus::DeviceError::kMask,
                             kBusError = HostStatus::BusError::kMask,
                             kFailed = HostStatus::Failed::kMask, kAlert = HostStatus::Alert::kMask,
                             kInUse = HostStatus::InUse::kMask,
                             kByteDone = HostStatus::ByteDone::kMask;

    uint16_t base() const { return base_; }
    uint8_t status() const { return status_; }
    uint8_t aux_control() const { return aux_; }
    bool semaphore_taken() const { return (status_ & kInUse) != 0; }

    // Devices on the bus, by 7-bit address.
    void attach(uint8_t address, std::shared_ptr<SmbusTarget> device) { devices_[address] = device; }
    void detach(uint8_t address) { devices_.erase(address); }
    SmbusTarget *device(uint8_t address) const;

    // Fault switches.
    // The controller starts transactions but never reports done or an error.
    bool never_completes = false;
    // In a block transfer the controller raises byte done for the first byte only,
    // then stalls with the transfer under way.
    bool byte_done_stalls = false;
    // Firmware holds the semaphore: status reads find it set until the firmware
    // frees it (set `firmware_holds_semaphore` false, or the host writes bit 6).
    void set_firmware_holds_semaphore(bool held);
    bool firmware_holds_semaphore() const { return firmware_holds_; }

    // Every transaction started, in order.
    std::vector<SmbusTransaction> log;
    // The semaphore freed by the host while the firmware held it.
    unsigned foreign_releases = 0;
    // Accesses that break the controller's protocol, one line each.
    std::vector<std::string> protocol_errors;

    // Called by the board.
    void reset(uint16_t base);
    uint8_t read_port(uint16_t offset);
    void write_port(uint16_t offset, uint8_t value);

private:
    void start();
    void byte_done_cleared();
    void finish(SmbusTransaction::Outcome outcome);

    uint16_t base_ = 0;
    uint8_t status_ = 0, control_ = 0, command_ = 0, slave_ = 0, data0_ = 0, data1_ = 0,
            block_ = 0, aux_ = 0;
    bool firmware_holds_ = false;
    std::map<uint8_t, std::shared_ptr<SmbusTarget>> devices_;
    // The block transfer under way.
    bool in_block_ = false;
    std::vector<uint8_t> block_bytes_;
    size_t block_index_ = 0;
};

}  // namespace vboard

#endif
