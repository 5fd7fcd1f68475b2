// The SMBus engine: every operation runs the same fixed sequence on the controller
// (take the semaphore, set up, start, wait, move the data, finish, release).
#include "hw/smbus.h"

#include "base/le_bytes.h"
#include "hw/pci_config.h"
#include "hw/port_io.h"
#include "hw/smbus_registers.h"
#include "hw/timing.h"
#include "vandu.h"

uint32_t SmbusIoBase;

namespace {

constexpr uint32_t kAcquirePolls = 1000;      // 1 ms apart
constexpr uint32_t kCompletionPolls = 0x6000;
// The controller raises byte done for every block byte within a few bus cycles;
// a controller that stops doing so ends the transaction instead of hanging it.
constexpr uint32_t kByteDonePolls = 0x6000;
constexpr uint16_t kFinishCounter = 0x4000;  // at most 0x3FFF status reads

constexpr uint32_t kConfigWindowLength = 0x100000;  // bus 0
constexpr uint32_t kBaseRegisterOffset =
    PciConfigAddress(0, kSmbusPciDevice, kSmbusPciFunction, kSmbusBaseRegister) - PciExpressBase;
static_assert(kBaseRegisterOffset == 0xFC020, "0:31.4 register 0x20 in the window");

// How each supported operation type drives the controller.
struct OperationShape {
    uint32_t type;
    bool read;
    uint8_t protocol;
    uint8_t fixedCount;      // 0: the caller's length
    bool commandIsData;      // send byte: the command register carries the data byte
};
constexpr OperationShape kOperations[] = {
    {kSmbusSendByte, false, SmbusControl::kByte, 1, true},
    {kSmbusReadByte, true, SmbusControl::kByteData, 1, false},
    {kSmbusWriteByte, false, SmbusControl::kByteData, 1, false},
    {kSmbusReadWord, true, SmbusControl::kWordData, 2, false},
    {kSmbusWriteWord, false, SmbusControl::kWordData, 2, false},
    {kSmbusReadBlock, true, SmbusControl::kBlock, 0, false},
    {kSmbusWriteBlock, false, SmbusControl::kBlock, 0, false},
};

const OperationShape *ShapeOf(uint32_t type) {
    for (const OperationShape &s : kOperations)
        if (s.type == type) return &s;
    return nullptr;
}

uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }

class Controller {
public:
    explicit Controller(uint16_t base) : base_(base) {}
    uint8_t Read(uint16_t reg) const { return PortRead8(uint16_t(base_ + reg)); }
    void Write(uint16_t reg, uint8_t value) const { PortWrite8(uint16_t(base_ + reg), value); }

    // Takes the in-use semaphore: a status read that finds it clear sets it. Gives up
    // after kAcquirePolls and goes ahead. Clears the other flags. True when the
    // semaphore is now ours.
    bool Acquire() const {
        uint8_t status = Read(kSmbusHostStatus);
        for (uint32_t polls = 0; SmbusStatus::InUse::IsSet(status) && polls < kAcquirePolls; ++polls) {
            BusyWaitMs(1);
            status = Read(kSmbusHostStatus);
        }
        bool owned = !SmbusStatus::InUse::IsSet(status);
        if (!SmbusStatus::InUse::IsSet(Read(kSmbusHostStatus))) owned = true;
        Write(kSmbusHostStatus, SmbusStatus::kClearAll);
        return owned;
    }

    // Byte done, an error flag, or the bound.
    uint32_t WaitByteDone() const {
        for (uint32_t polls = 0; polls < kByteDonePolls; ++polls) {
            const uint8_t status = Read(kSmbusHostStatus);
            PortWrite8(kSmbusDelayPort, status);
            if (status & SmbusStatus::kErrors) return kResultDeviceError;
            if (SmbusStatus::ByteDone::IsSet(status)) return kResultSuccess;
        }
        return kResultDeviceError;
    }

    void Finish() const {
        for (uint16_t counter = kFinishCounter; --counter != 0;)
            if (Read(kSmbusHostStatus) & SmbusStatus::kFinished) break;
        Write(kSmbusHostStatus, SmbusStatus::kClearAll);
    }

    // Frees the semaphore only when this transaction took it: one held by other
    // software or the firmware stays theirs.
    void Release(bool owned) const {
        Write(kSmbusAuxControl, SmbusAuxControl::Pec::With(Read(kSmbusAuxControl), 0));
        if (owned) Write(kSmbusHostStatus, SmbusStatus::InUse::kMask);
    }

private:
    uint16_t base_;
};

struct Transaction {
    uint8_t addressByte;
    uint8_t command;
    uint8_t protocol;
    bool pec;
    uint32_t count;  // 1 to 32
    uint8_t *data;   // `count` bytes
};

// The data phase of a successful transaction. Sets *moved for block transfers.
uint32_t MoveData(const Controller &c, const Transaction &t, uint32_t *moved) {
    const bool read = SmbusSlaveAddress::Read::IsSet(t.addressByte);
    const bool block = t.protocol == SmbusControl::kBlock;
    if (!block) {
        if (read)
            for (uint32_t i = 0; i < t.count; ++i) t.data[i] = c.Read(uint16_t(kSmbusHostData0 + i));
        return kResultSuccess;
    }
    if (read) {
        // The device names the block's length; the caller's buffer holds t.count.
        // After the last byte wanted the last-byte bit ends the read at the device.
        const uint32_t wanted = Min(c.Read(kSmbusHostData0), t.count);
        for (uint32_t i = 0; i < wanted; ++i) {
            const uint32_t result = c.WaitByteDone();
            if (result != kResultSuccess) return result;
            t.data[i] = c.Read(kSmbusBlockData);
            *moved = i + 1;
            if (i + 1 == wanted)
                c.Write(kSmbusHostControl, SmbusControl::LastByte::With(SmbusControl::kBlock, 1));
            c.Write(kSmbusHostStatus, SmbusStatus::ByteDone::kMask);
        }
        return kResultSuccess;
    }
    for (uint32_t i = 1; i < t.count; ++i) {
        const uint32_t result = c.WaitByteDone();
        if (result != kResultSuccess) return result;
        c.Write(kSmbusBlockData, t.data[i]);
        c.Write(kSmbusHostStatus, SmbusStatus::ByteDone::kMask);
    }
    const uint32_t result = c.WaitByteDone();
    if (result != kResultSuccess) return result;
    c.Write(kSmbusHostStatus, SmbusStatus::ByteDone::kMask);
    *moved = Min(c.Read(kSmbusHostData0), t.count);
    return kResultSuccess;
}

uint32_t RunTransaction(uint16_t base, const Transaction &t, uint32_t *moved) {
    const Controller c(base);
    const bool owned = c.Acquire();

    c.Write(kSmbusHostCommand, t.command);
    c.Write(kSmbusSlaveAddress, t.addressByte);
    const bool read = SmbusSlaveAddress::Read::IsSet(t.addressByte);
    const bool block = t.protocol == SmbusControl::kBlock;
    if (!read) {
        if (block) {
            c.Write(kSmbusHostData0, uint8_t(t.count));
            c.Write(kSmbusBlockData, t.data[0]);
        } else {
            for (uint32_t i = 0; i < t.count; ++i) c.Write(uint16_t(kSmbusHostData0 + i), t.data[i]);
        }
    }

    uint8_t control = t.protocol;
    if (t.pec) {
        c.Write(kSmbusAuxControl, SmbusAuxControl::Pec::With(c.Read(kSmbusAuxControl), 1));
        control = SmbusControl::PecEnable::With(control, 1);
    }
    c.Write(kSmbusHostControl, control);
    if (block) PortWrite8(kSmbusBlockSetupPort, kSmbusBlockSetupValue);
    c.Write(kSmbusHostControl, SmbusControl::Start::With(control, 1));

    uint8_t status = 0;
    for (uint32_t polls = 0; polls < kCompletionPolls; ++polls) {
        PortRead8(kSmbusDelayPort);
        status = c.Read(kSmbusHostStatus);
        if (status & SmbusStatus::kCompletion) break;
    }
    const bool done = block ? SmbusStatus::ByteDone::IsSet(status) : SmbusStatus::Interrupt::IsSet(status);
    uint32_t result = kResultDeviceError;
    if (done && !(status & SmbusStatus::kErrors)) result = MoveData(c, t, moved);

    c.Finish();
    c.Release(owned);
    return result;
}

}  // namespace

uint16_t SmbusGetIoBase() {
    uintptr_t handle = 0;
    const uint8_t *window =
        static_cast<const uint8_t *>(MapPhysToLin(PciExpressBase, kConfigWindowLength, &handle));
    if (!window) return 0;
    const uint16_t bar = LoadLe16(window + kBaseRegisterOffset);
    UnmapPhysicalMemory(handle, const_cast<uint8_t *>(window));
    const uint16_t base = uint16_t(bar & kSmbusBaseMask);
    // An absent function reads all ones: no controller, not one at 0xFFF0.
    return base == kSmbusBaseMask ? 0 : base;
}

uint32_t SmbusExecute(uint32_t *ioBase, uint8_t address, uint8_t command, uint32_t type,
                      uint32_t pec, uint32_t *length, uint8_t *data) {
    if (!length || *length == 0) return kResultInvalidParameter;
    const OperationShape *shape = ShapeOf(type);
    if (!shape) return kSmbusUnsupported;
    if (!data || !ioBase) return kResultInvalidParameter;
    // Without a known base there is no controller to drive: never ports 0x00-0x0D.
    if (*ioBase == 0) *ioBase = SmbusGetIoBase();
    if (*ioBase == 0) return kSmbusNoController;

    Transaction t;
    t.addressByte = SmbusSlaveAddress::Read::With(SmbusSlaveAddress::Address::Make(address & 0x7F),
                                                  shape->read ? 1 : 0);
    t.command = shape->commandIsData ? data[0] : command;
    t.protocol = shape->protocol;
    t.pec = pec != 0;
    t.count = shape->fixedCount ? shape->fixedCount : Min(*length, kSmbusMaxBlock);
    t.data = data;

    uint32_t moved = 0;
    const uint32_t result = RunTransaction(uint16_t(*ioBase), t, &moved);
    if (shape->protocol == SmbusControl::kBlock) *length = moved;
    return result;
}

uint8_t SmbusReadByte(uint8_t address, uint8_t command) {
    uint8_t data[kSmbusMaxBlock] = {};
    uint32_t length = 1;
    if (SmbusExecute(&SmbusIoBase, address, command, kSmbusReadByte, 0, &length, data) != kResultSuccess)
        return 0;
    return data[0];
}

uint32_t SmbusWriteByte(uint8_t address, uint8_t command, uint8_t value) {
    uint8_t data[kSmbusMaxBlock] = {value};
    uint32_t length = 1;
    return SmbusExecute(&SmbusIoBase, address, command, kSmbusWriteByte, 0, &length, data);
}

uint16_t SmbusReadWord(uint8_t address, uint8_t command) {
    uint8_t data[kSmbusMaxBlock] = {};
    uint32_t length = 2;
    if (SmbusExecute(&SmbusIoBase, address, command, kSmbusReadWord, 0, &length, data) != kResultSuccess)
        return 0;
    return LoadLe16(data);
}

uint32_t SmbusWriteWord(uint8_t address, uint8_t command, uint16_t value) {
    uint8_t data[kSmbusMaxBlock] = {};
    StoreLe16(data, value);
    uint32_t length = 2;
    return SmbusExecute(&SmbusIoBase, address, command, kSmbusWriteWord, 0, &length, data);
}

namespace {

// Chunks of at most kSmbusMaxChunk bytes; progress by what each chunk moved.
uint32_t BlockTransfer(uint8_t address, uint8_t start, uint32_t length, uint8_t *buffer, uint32_t type) {
    if (!buffer || length == 0) return kResultInvalidParameter;
    uint32_t result = kResultSuccess;
    for (uint32_t done = 0; done < length;) {
        const uint32_t chunk = Min(length - done, kSmbusMaxChunk);
        uint32_t moved = chunk;
        result = SmbusExecute(&SmbusIoBase, address, uint8_t(start + done), type, 0, &moved, buffer + done);
        if (result != kResultSuccess) break;
        // A chunk that moved nothing would repeat for ever.
        if (moved == 0) return kResultDeviceError;
        done += Min(moved, chunk);
    }
    return result;
}

}  // namespace

uint32_t SmbusReadBlock(uint8_t address, uint8_t start, uint32_t length, uint8_t *buffer) {
    return BlockTransfer(address, start, length, buffer, kSmbusReadBlock);
}

uint32_t SmbusWriteBlock(uint8_t address, uint8_t start, uint32_t length, const uint8_t *data) {
    // The engine only reads a write's buffer.
    return BlockTransfer(address, start, length, const_cast<uint8_t *>(data), kSmbusWriteBlock);
}
