// The item model: descriptor and status records shared with the host, status
// codes, flags, the base item classes and the arena every item object lives in.
#ifndef ITEMS_ITEM_MODEL_H
#define ITEMS_ITEM_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include "base/item_flags.h"

// Status codes (ItemStatus::status).
constexpr uint32_t ITEM_FAILED = 0;
constexpr uint32_t ITEM_OK = 1;
constexpr uint32_t ITEM_UNSUPPORTED = 2;
constexpr uint32_t ITEM_AT_DEFAULT = 0x20;
constexpr uint32_t ITEM_NOT_SET = 0xFFFFFFFF;

// ItemStatus::operation bits.
constexpr uint32_t OPERATION_SAVE = 1;
constexpr uint32_t OPERATION_APPLY = 2;

#pragma pack(push, 1)

// Ten 32-bit words, exactly as the host reads them. Words a table leaves out are 0.
// (The host's own declaration of this record and of ItemStatus, kept apart on purpose:
// HostDescriptor and HostStatus in tools/brindlectl/host_records.h.)
struct ItemDescriptor {
    uint32_t id = 0;
    const char *label = nullptr;
    uint32_t flags = 0;
    uint32_t defaultValue = 0;
    uint32_t minimum = 0;
    uint32_t step = 0;
    uint32_t count = 0;
    const char *const *options = nullptr;
    uint32_t lowLimit = 0;
    uint32_t highLimit = 0;
};

// Eight 32-bit words passed by the host.
struct ItemStatus {
    uint32_t status;
    uint32_t reserved1;
    uint32_t value;
    uint32_t operation;
    uint32_t reserved4;
    uint32_t reserved5;
    uint32_t length;
    void *data;
};

#pragma pack(pop)

// A descriptor's `minimum` for a value the host scales: the smallest actual value,
// signed, in the low 24 bits and the signed power of ten it is counted in in the top
// byte (the host shows value x 10^scale; a scale of 0 is the value as it stands).
constexpr uint32_t ScaledMinimum(int8_t scale, int32_t value) {
    return (uint32_t(uint8_t(scale)) << 24) | (uint32_t(value) & 0x00FFFFFFu);
}
static_assert(ScaledMinimum(-2, 100000) == 0xFE0186A0, "top byte the scale, low 24 bits the value");
static_assert(ScaledMinimum(0, -635) == 0x00FFFD85, "a negative value in 24 bits");

#if defined(__i386__)
static_assert(sizeof(ItemDescriptor) == 40, "descriptor is ten 32-bit words");
static_assert(sizeof(ItemStatus) == 32, "status record is eight 32-bit words");
static_assert(offsetof(ItemDescriptor, label) == 4, "label is word 2");
static_assert(offsetof(ItemDescriptor, defaultValue) == 12, "defaultValue is word 4");
static_assert(offsetof(ItemDescriptor, options) == 28, "options is word 8");
static_assert(offsetof(ItemDescriptor, highLimit) == 36, "highLimit is word 10");
static_assert(offsetof(ItemStatus, operation) == 12, "operation is word 4");
static_assert(offsetof(ItemStatus, length) == 24, "length is word 7");
static_assert(offsetof(ItemStatus, value) == 8, "value is word 3");
static_assert(offsetof(ItemStatus, data) == 28, "data is word 8");
#endif

// Every item class derives from C_ITEM_BASE. Virtual slots, in order: GetInfo,
// GetItem, SetItem (then ReadValue, WriteValue for cached classes). No virtual
// destructor: items are never destroyed.
class C_ITEM_BASE {
public:
    explicit C_ITEM_BASE(const ItemDescriptor &descriptor) : desc_(descriptor) {}
    virtual void GetInfo(ItemDescriptor *out);
    virtual void GetItem(ItemStatus *status);
    virtual void SetItem(ItemStatus *status);

    uint32_t Id() const { return desc_.id; }
    const ItemDescriptor &Descriptor() const { return desc_; }

protected:
    ItemDescriptor desc_;
};

class C_FIXED_ITEM : public C_ITEM_BASE {
public:
    explicit C_FIXED_ITEM(const ItemDescriptor &descriptor) : C_ITEM_BASE(descriptor) {}
    void GetItem(ItemStatus *status) override;
};

// The value a C_PRESET_ITEM answers.
struct PresetValue {
    uint32_t value;
};
template <uint32_t Value>
inline constexpr PresetValue Preset = {.value = Value};

class C_PRESET_ITEM : public C_ITEM_BASE {
public:
    using Params = PresetValue;
    C_PRESET_ITEM(const ItemDescriptor &descriptor, const PresetValue &preset)
        : C_ITEM_BASE(descriptor), preset_(preset.value) {}
    void GetItem(ItemStatus *status) override;

private:
    uint32_t preset_;
};

// Caches the backing value; 0xFFFFFFFF means not read yet.
class C_CACHED_ITEM : public C_ITEM_BASE {
public:
    static constexpr uint32_t kUnread = 0xFFFFFFFF;
    explicit C_CACHED_ITEM(const ItemDescriptor &descriptor)
        : C_ITEM_BASE(descriptor), cache_(kUnread) {}
    void GetItem(ItemStatus *status) override;
    void SetItem(ItemStatus *status) override;
    virtual void ReadValue(uint32_t *out);
    virtual void WriteValue(uint32_t value);

protected:
    uint32_t cache_;
};

// The pool all item objects are carved from.
constexpr uint32_t kItemArenaSize = 0x400000;
void *ArenaAllocate(uint32_t size);

#endif
