// C_VRM_VOLTAGE: the processor core and graphics rails of the VRM controller.
//
// A VID code v stands for 250 + (v - 1) * 5 mV (code 71 is 600 mV); an offset
// register holds a signed count of 5 mV steps. In absolute mode a position counts
// 5 mV steps up from 600 mV; in offset mode position 127 is no offset.
#include "board/board_voltage_items.h"

#include "base/reg_field.h"
#include "base/trace.h"
#include "hw/igd.h"
#include "hw/smbus.h"

namespace {

constexpr uint8_t kVrmAddress = 0x20;

// Mode register 1: bit 6 reads set in absolute (VID) mode; bit 4 is what selects it.
struct VrmMode1 {
    using Absolute = RegBit<uint8_t, 6>;
    using SelectAbsolute = RegBit<uint8_t, 4>;
};
// Mode register 2: bit 5 adds the offset registers to the VID.
struct VrmMode2 {
    using AddOffset = RegBit<uint8_t, 5>;
};

// The registers of one rail.
struct VrmRail {
    uint32_t id;
    uint8_t mode1, mode2, vid;
    uint8_t offsets[4];
    uint8_t offsetCount;
    const char *absoluteTrace;  // SetItem, absolute mode
    const char *offsetTrace;    // SetItem, offset mode
    const char *readTrace;      // GetItem
};
constexpr VrmRail kRails[] = {
    {kVrmCoreVoltageId, 0x1D, 0x1E, 0x14, {0x07, 0x08, 0x09, 0x0A}, 4,
     "mevoC1+ nVolIndex  : 0x%x\n", "mevoC2+ nVolIndex  : 0x%x\n", "mevoD1+ dOutValue  : 0x%x\n"},
    {kVrmGraphicsVoltageId, 0x39, 0x3A, 0x32, {0x2B, 0x2C}, 2,
     "mevoC3+ nVolIndex  : 0x%x\n", "mevoC4+ nVolIndex  : 0x%x\n", "mevoD2+ dOutValue  : 0x%x\n"},
};

const VrmRail *RailOf(uint32_t id) {
    for (const VrmRail &rail : kRails)
        if (rail.id == id) return &rail;
    return nullptr;
}

// The VID code of the lowest absolute position (600 mV).
constexpr uint32_t kVidOfPositionZero = 71;
constexpr uint32_t kVidMax = 0xFF;

// Descriptor words by mode.
constexpr uint32_t kAbsoluteMinimum = 600;       // mV
constexpr uint32_t kOffsetMinimum = 0x00FFFD85;  // -635 mV in the low 24 bits
constexpr uint32_t kStepMv = 5;
constexpr uint32_t kAbsoluteCount = 221;
constexpr uint32_t kOffsetCount = 255;
constexpr uint32_t kOffsetZero = 127;  // the position of no offset
constexpr uint8_t kOffsetNone = 0x80;  // a register value read as no offset

constexpr uint16_t kIntelVendorId = 0x8086;

uint8_t ReadVrm(uint8_t command) { return SmbusReadByte(kVrmAddress, command); }
void WriteVrm(uint8_t command, uint8_t value) { SmbusWriteByte(kVrmAddress, command, value); }

// Reads a mode register and writes it back with one bit set or cleared.
template <typename Bit>
void UpdateModeBit(uint8_t command, uint8_t on) {
    WriteVrm(command, Bit::With(ReadVrm(command), on));
}

void WriteOffsets(const VrmRail &rail, uint8_t value) {
    for (uint8_t i = 0; i < rail.offsetCount; ++i) WriteVrm(rail.offsets[i], value);
}

}  // namespace

C_VRM_VOLTAGE::C_VRM_VOLTAGE(const ItemDescriptor &descriptor, uint32_t width, uint32_t offset,
                             uint8_t modeCommand1, uint8_t modeCommand2, uint8_t indexCommand)
    : C_OCMR_ITEM(descriptor, width, offset),
      modeCommand1_(modeCommand1),
      modeCommand2_(modeCommand2),
      indexCommand_(indexCommand),
      zeroPosition_(0),
      id_(descriptor.id),
      ModeValue1(0),
      ModeValue2(0) {
    ModeValue1 = ReadVrm(modeCommand1_);
    ModeValue2 = ReadVrm(modeCommand2_);
    Trace("mevo90+ _smb_mod_cmd1  : 0x%x, _smb_mod_cmd2  : 0x%x\n", modeCommand1_, modeCommand2_);
    Trace("mevo91+ ModeValue1  : 0x%x, ModeValue2  : 0x%x, dID  : 0x%x\n", ModeValue1, ModeValue2, id_);

    IsIgdEnabled(&IgdEnabled);
    uint16_t vendorId = 0;
    GetIgdVendorId(&vendorId);
    if (vendorId != kIntelVendorId && id_ == kVrmGraphicsVoltageId) {
        desc_.flags |= ITEM_FLAG_INTERNAL;  // no processor graphics: the table's words stay
        return;
    }

    const VrmRail *rail = RailOf(id_);
    desc_.step = kStepMv;
    if (VrmMode1::Absolute::IsSet(ModeValue1)) {
        desc_.minimum = kAbsoluteMinimum;
        desc_.count = kAbsoluteCount;
        desc_.defaultValue = 0;
        if (rail) indexCommand_ = rail->vid;
    } else {
        desc_.minimum = kOffsetMinimum;
        desc_.count = kOffsetCount;
        desc_.defaultValue = kOffsetZero;
        if (rail) indexCommand_ = rail->offsets[0];
    }
    zeroPosition_ = desc_.defaultValue;
}

void C_VRM_VOLTAGE::GetItem(ItemStatus *status) {
    const uint8_t r = ReadVrm(indexCommand_);
    Trace("mevoD0+ dCurrentIndex  : 0x%x, dID  : 0x%x, ModeValue1  : 0x%x\n", r, id_, ModeValue1);
    const VrmRail *rail = RailOf(id_);
    uint32_t value = 0;
    if (rail) {
        if (VrmMode1::Absolute::IsSet(ModeValue1)) {
            value = r + zeroPosition_ - kVidOfPositionZero;
            if (VrmMode2::AddOffset::IsSet(ModeValue2)) value += ReadVrm(rail->offsets[0]);
        } else if (r < kOffsetNone) {
            value = r + kOffsetZero;
        } else if (r > kOffsetNone) {
            value = r - 129u;
        } else {
            value = kOffsetZero;
        }
        Trace(rail->readTrace, value);
    }
    status->value = value;
    status->status = ITEM_OK;
}

void C_VRM_VOLTAGE::SetItem(ItemStatus *status) {
    const uint32_t p = status->value;
    Trace("mevoC0+ dCurrentIndex  : 0x%x\n", p);
    const VrmRail *rail = RailOf(id_);
    if (!(status->operation & OPERATION_APPLY) || !rail) {
        status->status = ITEM_OK;  // nothing is kept for the next boot
        return;
    }
    // A position past the item's range would wrap into the offset registers' sign.
    if (p >= desc_.count) {
        status->status = ITEM_FAILED;
        return;
    }
    if (VrmMode1::Absolute::IsSet(ModeValue1)) {
        UpdateModeBit<VrmMode1::SelectAbsolute>(rail->mode1, 1);
        UpdateModeBit<VrmMode2::AddOffset>(rail->mode2, 0);
        uint8_t addOffset = 0;
        uint32_t v = kVidOfPositionZero + p - zeroPosition_;
        if (v > kVidMax) {
            // Above the highest VID the rest goes into the offset registers.
            WriteOffsets(*rail, uint8_t(v - kVidMax));
            UpdateModeBit<VrmMode2::AddOffset>(rail->mode2, 1);
            addOffset = 1;
            v = kVidMax;
        }
        WriteVrm(rail->vid, uint8_t(v));
        // Reads add the offset registers as the controller now does.
        ModeValue2 = VrmMode2::AddOffset::With(ModeValue2, addOffset);
        Trace(rail->absoluteTrace, v);
    } else {
        const uint8_t o = uint8_t(p - kOffsetZero);
        UpdateModeBit<VrmMode1::SelectAbsolute>(rail->mode1, 0);
        UpdateModeBit<VrmMode2::AddOffset>(rail->mode2, 1);
        WriteOffsets(*rail, o);
        Trace(rail->offsetTrace, o);
    }
    status->status = ITEM_OK;
}
