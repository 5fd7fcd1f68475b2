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

// The VID code of the lowest absolute position (600 mV).
constexpr uint32_t kVidOfPositionZero = 71;
constexpr uint32_t kVidMax = 0xFF;

// Descriptor words by mode.
constexpr uint32_t kAbsoluteMinimum = ScaledMinimum(0, 600);  // mV
constexpr uint32_t kOffsetMinimum = ScaledMinimum(0, -635);
constexpr uint32_t kStepMv = 5;
constexpr uint32_t kAbsoluteCount = 221;
constexpr uint32_t kOffsetCount = 255;
constexpr uint32_t kOffsetZero = 127;  // the position of no offset
constexpr uint8_t kOffsetNone = 0x80;  // a register value read as no offset

constexpr uint16_t kIntelVendorId = 0x8086;

uint8_t ReadVrm(uint8_t command) { return SmbusReadByte(kVrmAddress, command); }
// The same read, telling whether the controller answered (*value 0 when it did not).
bool ReadVrmAnswered(uint8_t command, uint8_t *value) {
    uint8_t data[kSmbusMaxBlock] = {};
    uint32_t length = 1;
    const bool answered =
        SmbusExecute(&SmbusIoBase, kVrmAddress, command, kSmbusReadByte, 0, &length, data) == kResultSuccess;
    *value = answered ? data[0] : 0;
    return answered;
}
void WriteVrm(uint8_t command, uint8_t value) { SmbusWriteByte(kVrmAddress, command, value); }

// Reads a mode register and writes it back with one bit set or cleared.
template <typename Bit>
void UpdateModeBit(uint8_t command, uint8_t on) {
    WriteVrm(command, Bit::With(ReadVrm(command), on));
}

void WriteOffsets(const VrmRailParams &rail, uint8_t value) {
    for (uint8_t i = 0; i < rail.offsetCount; ++i) WriteVrm(rail.offsets[i], value);
}

}  // namespace

C_VRM_VOLTAGE::C_VRM_VOLTAGE(const ItemDescriptor &descriptor, const VrmRailParams &rail)
    : C_OCMR_ITEM(descriptor, rail.field),
      rail_(rail),
      indexCommand_(rail.vid),
      zeroPosition_(0),
      ModeValue1(0),
      ModeValue2(0) {
    ModeValue1 = ReadVrm(rail_.mode1);
    ModeValue2 = ReadVrm(rail_.mode2);
    Trace("mevo90+ _smb_mod_cmd1  : 0x%x, _smb_mod_cmd2  : 0x%x\n", rail_.mode1, rail_.mode2);
    Trace("mevo91+ ModeValue1  : 0x%x, ModeValue2  : 0x%x, dID  : 0x%x\n", ModeValue1, ModeValue2, desc_.id);

    IsIgdEnabled(&IgdEnabled);
    uint16_t vendorId = 0;
    GetIgdVendorId(&vendorId);
    if (vendorId != kIntelVendorId && rail_.needsIntelGraphics) {
        desc_.flags |= ITEM_FLAG_INTERNAL;  // no processor graphics: the table's words stay
        return;
    }

    desc_.step = kStepMv;
    if (VrmMode1::Absolute::IsSet(ModeValue1)) {
        desc_.minimum = kAbsoluteMinimum;
        desc_.count = kAbsoluteCount;
        desc_.defaultValue = 0;
        indexCommand_ = rail_.vid;
    } else {
        desc_.minimum = kOffsetMinimum;
        desc_.count = kOffsetCount;
        desc_.defaultValue = kOffsetZero;
        indexCommand_ = rail_.offsets[0];
    }
    zeroPosition_ = desc_.defaultValue;
}

void C_VRM_VOLTAGE::GetItem(ItemStatus *status) {
    uint8_t r = 0;
    const bool answered = ReadVrmAnswered(indexCommand_, &r);
    Trace("mevoD0+ dCurrentIndex  : 0x%x, dID  : 0x%x, ModeValue1  : 0x%x\n", r, desc_.id, ModeValue1);
    uint32_t value;
    if (VrmMode1::Absolute::IsSet(ModeValue1)) {
        // Without a VID there is no position (0 would count below the lowest one).
        if (!answered) {
            status->status = ITEM_FAILED;
            return;
        }
        value = r + zeroPosition_ - kVidOfPositionZero;
        if (VrmMode2::AddOffset::IsSet(ModeValue2)) value += ReadVrm(rail_.offsets[0]);
    } else if (r < kOffsetNone) {
        value = r + kOffsetZero;
    } else if (r > kOffsetNone) {
        value = r - 129u;
    } else {
        value = kOffsetZero;
    }
    Trace(rail_.readTrace, value);
    status->value = value;
    status->status = ITEM_OK;
}

void C_VRM_VOLTAGE::SetItem(ItemStatus *status) {
    const uint32_t p = status->value;
    Trace("mevoC0+ dCurrentIndex  : 0x%x\n", p);
    if (!(status->operation & OPERATION_APPLY)) {
        status->status = ITEM_OK;  // nothing is kept for the next boot
        return;
    }
    // A position past the item's range would wrap into the offset registers' sign.
    if (p >= desc_.count) {
        status->status = ITEM_FAILED;
        return;
    }
    if (VrmMode1::Absolute::IsSet(ModeValue1)) {
        UpdateModeBit<VrmMode1::SelectAbsolute>(rail_.mode1, 1);
        UpdateModeBit<VrmMode2::AddOffset>(rail_.mode2, 0);
        uint8_t addOffset = 0;
        uint32_t v = kVidOfPositionZero + p - zeroPosition_;
        if (v > kVidMax) {
            // Above the highest VID the rest goes into the offset registers.
            WriteOffsets(rail_, uint8_t(v - kVidMax));
            UpdateModeBit<VrmMode2::AddOffset>(rail_.mode2, 1);
            addOffset = 1;
            v = kVidMax;
        }
        WriteVrm(rail_.vid, uint8_t(v));
        // Reads add the offset registers as the controller now does.
        ModeValue2 = VrmMode2::AddOffset::With(ModeValue2, addOffset);
        Trace(rail_.absoluteTrace, v);
    } else {
        const uint8_t o = uint8_t(p - kOffsetZero);
        UpdateModeBit<VrmMode1::SelectAbsolute>(rail_.mode1, 0);
        UpdateModeBit<VrmMode2::AddOffset>(rail_.mode2, 1);
        WriteOffsets(rail_, o);
        Trace(rail_.offsetTrace, o);
    }
    status->status = ITEM_OK;
}
