// The two records a host exchanges with an item module, as the host sees them:
// the ten-word item descriptor and the eight-word status record. Pointers travel in
// 32-bit words, so this program only makes sense in the 32-bit build.
//
// Declared here on purpose, apart from the module's own: their counterparts on the
// deliverable side are ItemDescriptor and ItemStatus in items/item_model.h.
#ifndef BRINDLECTL_HOST_RECORDS_H
#define BRINDLECTL_HOST_RECORDS_H

#include <cstddef>
#include <cstdint>

#include "base/reg_field.h"

namespace brindlectl {

#pragma pack(push, 1)
struct HostDescriptor {
    uint32_t id;
    uint32_t label;         // const char *, or 0
    uint32_t flags;
    uint32_t defaultValue;  // a position for settings, a reading for sensors
    uint32_t minimum;       // low 24 bits: smallest actual value; top byte: signed scale
    uint32_t step;
    uint32_t count;
    uint32_t options;       // const char *const [count], or 0; entries may be 0
    uint32_t lowLimit;
    uint32_t highLimit;
};

struct HostStatus {
    uint32_t status;
    uint32_t reserved1;
    uint32_t value;
    uint32_t operation;
    uint32_t reserved4;
    uint32_t reserved5;
    uint32_t length;  // list items: buffer size in, bytes stored out
    uint32_t data;    // list items: pointer to the host's buffer
};
#pragma pack(pop)

static_assert(sizeof(HostDescriptor) == 40, "descriptor: ten 32-bit words");
static_assert(offsetof(HostDescriptor, label) == 4, "label is word 2");
static_assert(offsetof(HostDescriptor, minimum) == 16, "minimum is word 5");
static_assert(offsetof(HostDescriptor, options) == 28, "options is word 8");
static_assert(offsetof(HostDescriptor, highLimit) == 36, "highLimit is word 10");
static_assert(sizeof(HostStatus) == 32, "status record: eight 32-bit words");
static_assert(offsetof(HostStatus, value) == 8, "value is word 3");
static_assert(offsetof(HostStatus, operation) == 12, "operation is word 4");
static_assert(offsetof(HostStatus, length) == 24, "length is word 7");
static_assert(offsetof(HostStatus, data) == 28, "data is word 8");

// Result codes in HostStatus::status.
constexpr uint32_t kStatusFailed = 0;
constexpr uint32_t kStatusOk = 1;
constexpr uint32_t kStatusUnsupported = 2;
constexpr uint32_t kStatusAtDefault = 0x20;  // OR-ed onto kStatusOk
constexpr uint32_t kStatusNotSet = 0xFFFFFFFF;

// HostStatus::operation bits.
constexpr uint32_t kOperationSave = 1;
constexpr uint32_t kOperationApply = 2;

// Identifier kinds (second byte of the id).
constexpr uint32_t kKindVoltage = 0x02;
constexpr uint32_t kKindTemperature = 0x03;
constexpr uint32_t kKindFanSpeed = 0x04;
constexpr uint32_t kKindSwitch = 0x07;
constexpr uint32_t kKindList = 0x0D;

// Fields of HostDescriptor::id and HostDescriptor::minimum.
struct ItemId {
    using Kind = RegField<uint32_t, 16, 23>;
};
struct ItemMinimum {
    using Value = RegField<uint32_t, 0, 23>;  // the smallest actual value
    using Scale = RegField<uint32_t, 24, 31>;  // signed
};

inline uint32_t id_kind(uint32_t id) { return ItemId::Kind::Get(id); }
// The smallest actual value: the low 24 bits of `minimum` as a signed number (the
// offset-mode VRM rails start below zero, at -635).
inline int64_t minimum_value(const HostDescriptor &d) {
    return static_cast<int32_t>(ItemMinimum::Value::Get(d.minimum) << 8) >> 8;
}
// The actual value at `position` of a range item.
inline int64_t actual_of(const HostDescriptor &d, uint32_t position) {
    return minimum_value(d) + static_cast<int64_t>(position) * d.step;
}
inline int minimum_scale(const HostDescriptor &d) {
    return static_cast<int8_t>(ItemMinimum::Scale::Get(d.minimum));
}

}  // namespace brindlectl

#endif
