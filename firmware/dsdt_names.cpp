#include "firmware/dsdt_names.h"

#include "base/le_bytes.h"
#include "firmware/acpi_tables.h"

namespace {

constexpr uint8_t kAmlNameOp = 0x08;
constexpr uint32_t kNotFound = 0xFFFFFFFF;
// From the name's first character to its value: the name, then the DWord prefix.
constexpr uint32_t kNameToValue = 5;

}  // namespace

bool FindDsdtNameValue(const uint8_t *dsdt, uint32_t length, const char (&name)[5],
                       DsdtNameMatch match, uint32_t *value) {
    char16_t pattern[6] = {};
    uint32_t nameAt = 0;  // the name's first character within the pattern
    if (match == DsdtNameMatch::NameObject) pattern[nameAt++] = kAmlNameOp;
    for (uint32_t i = 0; i < 4; ++i) pattern[nameAt + i] = uint8_t(name[i]);

    const uint32_t at = FindPattern(dsdt, length, pattern);
    if (at == kNotFound) return false;
    const uint32_t valueAt = nameAt + kNameToValue;  // from the match
    if (length - at < valueAt + 4) return false;
    *value = LoadLe32(dsdt + at + valueAt);
    return true;
}
