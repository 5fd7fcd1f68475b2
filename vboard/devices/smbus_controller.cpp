// The SMBus host controller and the bus behind it.
#include "vboard/devices/smbus_controller.h"

#include "vboard/board_build.h"

namespace vboard {

// By default a block is block_count consecutive registers starting at the command. The register
// number wraps at 8 bits: four bytes from 0xFE come from 0xFE, 0xFF, 0x00 and 0x01. The cap of 255
// keeps the length within the one-byte count that start() reports.
std::vector<uint8_t> SmbusTarget::read_block(uint8_t command) {
    std::vector<uint8_t> bytes;
    for (unsigned i = 0; i < block_count && i < 255; ++i) bytes.push_back(read(uint8_t(command + i)));
    return bytes;
}

// Wraps past register 0xFF just as read_block() does.
void SmbusTarget::write_block(uint8_t command, const std::vector<uint8_t> &bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) write(uint8_t(command + i), bytes[i]);
}

namespace {

// Register offsets.
constexpr uint16_t kHostStatus = 0x00, kHostControl = 0x02, kHostCommand = 0x03,
                   kSlaveAddress = 0x04, kHostData0 = 0x05, kHostData1 = 0x06,
                   kBlockData = 0x07, kAuxControl = 0x0D;
using HostControl = SmbusController::HostControl;
using AuxControl = SmbusController::AuxControl;
using SlaveAddress = SmbusController::SlaveAddress;
constexpr uint8_t kLastByte = HostControl::LastByte::kMask, kStart = HostControl::Start::kMask;
// Flags a write of one clears (the semaphore has its own rule; host busy is read-only).
constexpr uint8_t kWriteOneToClear =
    SmbusController::kByteDone | SmbusController::kFailed | SmbusController::kBusError |
    SmbusController::kDeviceError | SmbusController::kInterrupt | SmbusController::kAlert;
constexpr unsigned kMaxBlock = 32;

// The protocol field's codes.
SmbusTransaction::Protocol ProtocolOf(uint8_t control) {
    // Codes not listed become Invalid, which start() answers with a device error instead of
    // running anything.
    switch (HostControl::Protocol::Get(control)) {
    case 1: return SmbusTransaction::Byte;
    case 2: return SmbusTransaction::ByteData;
    case 3: return SmbusTransaction::WordData;
    case 5: return SmbusTransaction::Block;
    default: return SmbusTransaction::Invalid;
    }
}

}  // namespace

// A device that is attached but marked not present looks the same to callers as an empty address.
SmbusTarget *SmbusController::device(uint8_t address) const {
    auto it = devices_.find(address);
    return it != devices_.end() && it->second->present ? it->second.get() : nullptr;
}

void SmbusController::set_firmware_holds_semaphore(bool held) {
    // The status bit alone cannot tell who holds the semaphore, so this flag records that it is
    // the firmware; write_port() uses it to count releases by someone else.
    firmware_holds_ = held;
    if (held)
        status_ |= kInUse;
    else
        status_ &= uint8_t(~kInUse);
}

// Drops the attached devices, the log and the fault settings too, so attaching devices and setting
// faults must come after it.
void SmbusController::reset(uint16_t base) {
    base_ = base;
    status_ = control_ = command_ = slave_ = data0_ = data1_ = block_ = aux_ = 0;
    firmware_holds_ = false;
    never_completes = false;
    byte_done_stalls = false;
    devices_.clear();
    in_block_ = false;
    block_bytes_.clear();
    block_index_ = 0;
    log.clear();
    foreign_releases = 0;
    protocol_errors.clear();
}

uint8_t SmbusController::read_port(uint16_t offset) {
    switch (offset) {
    case kHostStatus: {
        // Copied before the bit is set: the reader that finds kInUse clear has just taken the
        // semaphore, and later readers see it set until someone writes the bit back. Even a plain
        // status poll therefore takes it.
        const uint8_t value = status_;
        status_ |= kInUse;  // a read that finds the semaphore free takes it
        return value;
    }
    case kHostControl: return uint8_t(control_ & ~kStart);
    case kHostCommand: return command_;
    case kSlaveAddress: return slave_;
    case kHostData0: return data0_;
    case kHostData1: return data1_;
    case kBlockData: return block_;
    case kAuxControl: return aux_;
    default: return 0;
    }
}

void SmbusController::write_port(uint16_t offset, uint8_t value) {
    switch (offset) {
    case kHostStatus: {
        // Has to be worked out before the next statement clears the flag. Writing the bit while
        // the flag is already clear does not advance a block.
        const bool byte_done_cleared_now = (value & kByteDone) && (status_ & kByteDone);
        status_ &= uint8_t(~(value & kWriteOneToClear));
        if (value & kInUse) {
            // Software is giving up a semaphore the firmware held, so the release is counted; it
            // still goes through.
            if (firmware_holds_) {
                ++foreign_releases;
                firmware_holds_ = false;
            }
            status_ &= uint8_t(~kInUse);
        }
        // Comes last because it may raise kByteDone again for the next byte, which the clearing
        // above would otherwise wipe out.
        if (byte_done_cleared_now && in_block_) byte_done_cleared();
        break;
    }
    case kHostControl:
        // Stored before start() runs, because start() takes the protocol and the PEC enable from
        // control_.
        control_ = uint8_t(value & ~kStart);
        if (value & kStart) start();
        break;
    case kHostCommand: command_ = value; break;
    case kSlaveAddress: slave_ = value; break;
    case kHostData0: data0_ = value; break;
    case kHostData1: data1_ = value; break;
    case kBlockData: block_ = value; break;
    case kAuxControl: aux_ = value & AuxControl::Writable::kMask; break;
    default: break;
    }
}

void SmbusController::start() {
    // Transactions other than blocks finish inside the write that starts them, so this is met only
    // during a block or after a hung start.
    if (status_ & kHostBusy) {
        protocol_errors.push_back("start while a transaction runs");
        return;
    }
    SmbusTransaction tx{};
    tx.address = SlaveAddress::Address::Get(slave_);
    tx.read = SlaveAddress::Read::IsSet(slave_);
    tx.protocol = ProtocolOf(control_);
    tx.command = command_;
    // PEC counts as used only when both the control and the auxiliary register enable it.
    tx.pec = HostControl::PecEnable::IsSet(control_) && AuxControl::Pec::IsSet(aux_);
    tx.outcome = SmbusTransaction::Done;

    // in_block_ stays false, so no later status write can finish this transaction; kHostBusy lasts
    // until reset().
    if (never_completes) {
        status_ |= kHostBusy;
        tx.outcome = SmbusTransaction::Hung;
        log.push_back(tx);
        return;
    }
    SmbusTarget *dev = device(tx.address);
    // Both cases end here with a device error and no interrupt flag, and no target is touched.
    if (!dev || tx.protocol == SmbusTransaction::Invalid) {
        status_ |= kDeviceError;
        tx.outcome = SmbusTransaction::NoDevice;
        log.push_back(tx);
        return;
    }
    switch (tx.protocol) {
    case SmbusTransaction::Byte:
        // This protocol has no register number: a write sends the command register itself as the
        // data byte, and a read lands in data0_.
        if (tx.read) {
            data0_ = dev->receive_byte();
            tx.data = {data0_};
        } else {
            dev->send_byte(command_);
        }
        status_ |= kInterrupt;
        break;
    case SmbusTransaction::ByteData:
        if (tx.read)
            data0_ = dev->read(command_);
        else
            dev->write(command_, data0_);
        tx.data = {data0_};
        status_ |= kInterrupt;
        break;
    case SmbusTransaction::WordData:
        if (tx.read) {
            data0_ = dev->read(command_);
            // A word is two neighbouring registers with the low byte first; the cast wraps 0xFF to
            // 0x00.
            data1_ = dev->read(uint8_t(command_ + 1));
        } else {
            dev->write(command_, data0_);
            dev->write(uint8_t(command_ + 1), data1_);
        }
        tx.data = {data0_, data1_};
        status_ |= kInterrupt;
        break;
    case SmbusTransaction::Block:
        if (tx.read) {
            block_bytes_ = dev->read_block(command_);
            // A target may supply its own read_block(); without the cut, 256 bytes would be
            // reported in data0_ as 0.
            if (block_bytes_.size() > 255) block_bytes_.resize(255);
            data0_ = uint8_t(block_bytes_.size());
            tx.block_count = data0_;
            // An empty block is complete at once. It must not enter the byte loop, since
            // byte_done_cleared() would index an empty vector.
            if (block_bytes_.empty()) {
                status_ |= kInterrupt;
                break;
            }
            block_ = block_bytes_[0];
        } else {
            // A count of 0 or above 32 fails before the target sees any data.
            if (data0_ == 0 || data0_ > kMaxBlock) {
                status_ |= kFailed;
                tx.outcome = SmbusTransaction::Incomplete;
                protocol_errors.push_back("block write of " + std::to_string(data0_) + " bytes");
                break;
            }
            tx.block_count = data0_;
            // Software loads the first byte before the start; the others are picked up one at a
            // time in byte_done_cleared().
            block_bytes_ = {block_};
        }
        block_index_ = 0;
        in_block_ = true;
        // Provisional: the entry is logged now and finish() changes it to Done, so a block
        // abandoned midway stays Incomplete.
        tx.outcome = SmbusTransaction::Incomplete;
        // From here software drives the block, and each clearing of kByteDone moves it on by one
        // byte.
        status_ |= kHostBusy | kByteDone;
        break;
    case SmbusTransaction::Invalid: break;
    }
    log.push_back(tx);
}

void SmbusController::byte_done_cleared() {
    if (byte_done_stalls) return;
    // The running block is the last log entry, since start() refuses new transactions while
    // kHostBusy is set. Clearing the log during a block would break this.
    SmbusTransaction &tx = log.back();
    SmbusTarget *dev = device(tx.address);
    if (!tx.read) {
        // Software must put the next byte in block_ before clearing the flag. For three bytes,
        // start() takes the first, two clears take the second and third, and the third clear finds
        // 3 of 3 and falls through to the end.
        if (block_bytes_.size() < tx.block_count) {
            block_bytes_.push_back(block_);
            status_ |= kByteDone;
            return;
        }
        tx.data = block_bytes_;
        // The target gets the whole block in one call at the end, so an unfinished block leaves
        // its registers unchanged.
        if (dev) dev->write_block(tx.command, block_bytes_);
        finish(SmbusTransaction::Done);
        return;
    }
    // Logs the byte software has just taken, so the log shows what was consumed and not all that
    // the target offered.
    tx.data.push_back(block_bytes_[block_index_]);
    // The last-byte flag can end a read early: set before the second clear of a five-byte block,
    // it leaves two bytes in the log.
    if ((control_ & kLastByte) || block_index_ + 1 >= block_bytes_.size()) {
        tx.last_byte_flagged = (control_ & kLastByte) != 0;
        finish(SmbusTransaction::Done);
        return;
    }
    block_ = block_bytes_[++block_index_];
    status_ |= kByteDone;
}

// The end of a block shows as kHostBusy clear with kInterrupt set; kByteDone is not raised again.
void SmbusController::finish(SmbusTransaction::Outcome outcome) {
    in_block_ = false;
    status_ &= uint8_t(~kHostBusy);
    status_ |= kInterrupt;
    log.back().outcome = outcome;
}

void load_register_file(SmbusRegisterFile &device, const Json &entry) {
    // Keys missing from the entry leave the device's current values alone, so a caller can load
    // over its own defaults.
    if (entry.contains("registers"))
        for (const auto &[reg, value] : entry["registers"].items())
            device.registers.at(std::stoul(reg, nullptr, 0)) = static_cast<uint8_t>(to_u64(value));
    if (entry.contains("block_count"))
        device.block_count = static_cast<unsigned>(to_u64(entry["block_count"]));
    if (entry.contains("present")) device.present = entry["present"].get<bool>();
}

Json smbus_defaults() {
    return Json::parse(R"({ "never_completes": false, "firmware_holds_semaphore": false,
                            "byte_done_stalls": false, "devices": {} })");
}

namespace {
constexpr unsigned kSmbusDevice = 31, kSmbusFunction = 4, kBaseRegister = 0x20;
// Drops the low five bits, so a register value of 0xEFA1 gives the base 0xEFA0.
constexpr uint32_t kIoBaseMask = 0xFFE0;  // 32 ports
}  // namespace

void build_smbus(Board &board, const Json &section) {
    SmbusController &c = board.smbus();
    // An absent function reads all ones, which the mask would turn into base 0xFFE0, so absence is
    // mapped to 0 here. The base must be in PCI space before this runs.
    const uint32_t bar = board.pci.present(kSmbusDevice, kSmbusFunction)
                             ? board.pci.read32(kSmbusDevice, kSmbusFunction, kBaseRegister)
                             : 0;
    const uint16_t base = static_cast<uint16_t>(bar & kIoBaseMask);
    // Must precede the lines below, as it clears the very settings and devices they put in place.
    c.reset(base);
    c.never_completes = section.value("never_completes", false);
    c.byte_done_stalls = section.value("byte_done_stalls", false);
    c.set_firmware_holds_semaphore(section.value("firmware_holds_semaphore", false));
    if (section.contains("devices")) {
        for (const auto &[address, device] : section["devices"].items()) {
            auto dev = std::make_shared<SmbusRegisterFile>();
            load_register_file(*dev, device);
            c.attach(static_cast<uint8_t>(std::stoul(address, nullptr, 0)), dev);
        }
    }
    // The controller is still set up with its devices, but no port reaches it.
    if (base == 0) return;  // no I/O decode without a base
    // Access size is ignored: each access reaches one register, and a wide write delivers only its
    // low byte.
    board.ports.map(base, SmbusController::kPorts,
                    {[&c, base](uint16_t port, unsigned) -> uint32_t {
                         return c.read_port(uint16_t(port - base));
                     },
                     [&c, base](uint16_t port, uint32_t value, unsigned) {
                         c.write_port(uint16_t(port - base), static_cast<uint8_t>(value));
                     }});
}

}  // namespace vboard
