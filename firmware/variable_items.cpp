// C_VARIABLE_ITEM: a cached item whose backing value is a variable field.
#include "firmware/variable_items.h"

void C_VARIABLE_ITEM::ReadValue(uint32_t *out) {
    uint32_t value = ReadFirmwareVariable(name_, vendorGuid_, offset_, width_);
    if (width_ == 1)
        value &= 0xFF;
    else if (width_ == 2)
        value &= 0xFFFF;
    *out = value;
}

void C_VARIABLE_ITEM::WriteValue(uint32_t value) {
    WriteFirmwareVariable(name_, vendorGuid_, offset_, width_, value);
}
