// ACPI table lookup through the operating system or by walking physical memory from
// the RSDP. Every mapping made here is released before the function returns.
#include "firmware/acpi_tables.h"

#include "base/byte_search.h"
#include "base/le_bytes.h"
#include "firmware/acpi_layout.h"
#include "hw/phys_mapping.h"
#include "kernel32.h"

namespace {

// The BIOS area that holds the RSDP.
constexpr uintptr_t kBiosAreaBase = 0xE0000;
constexpr uint32_t kBiosAreaLength = 0x20000;

// GetSystemFirmwareTable provider for ACPI tables.
constexpr uint32_t kAcpiProvider = 0x41435049;

// The FADT's DSDT field, for recognising a FADT by what it points at.
constexpr uint32_t kFadtWithDsdtLength = offsetof(AcpiFadt, dsdt) + 4;

// Learnt once from the RSDP; 0 until then.
uint32_t g_RsdtAddress = 0;
// Looked up again on every GetAcpiTable call.
GetSystemFirmwareTableFn g_GetSystemFirmwareTable = nullptr;

typedef uint32_t __attribute__((may_alias)) AliasedWord;

// Finds the RSDP in the BIOS area and caches the RSDT address it gives.
bool LearnRsdtAddress() {
    ScopedPhysMapping bios;
    if (!bios.Map(kBiosAreaBase, kBiosAreaLength)) return false;
    const uint32_t at = FindPattern(bios.linear, kBiosAreaLength, u"RSD PTR");
    // The RSDT field must lie inside the area as well.
    if (at != 0xFFFFFFFF && at <= kBiosAreaLength - sizeof(AcpiRsdp))
        g_RsdtAddress = LoadLe32(bios.linear + at + offsetof(AcpiRsdp, rsdtAddress));
    return g_RsdtAddress != 0;
}

// Does the table at `address` carry `signature`? False as well when it cannot be mapped
// (`mapped` tells the two apart).
bool HasSignature(uint32_t address, uint32_t signature, bool *mapped) {
    ScopedPhysMapping table;
    *mapped = table.Map(address, sizeof(AcpiTableHeader));
    if (!*mapped) return false;
    return LoadLe32(table.linear) == signature;
}

// Is the table at `address` a FADT, judged by its DSDT field pointing at a "DSDT"?
bool PointsAtDsdt(uint32_t address, bool *mapped) {
    ScopedPhysMapping table;
    *mapped = table.Map(address, kFadtWithDsdtLength);
    if (!*mapped) return false;
    const uint32_t dsdtAddress = LoadLe32(table.linear + offsetof(AcpiFadt, dsdt));
    if (dsdtAddress == 0) return false;  // no DSDT named there, not one at physical 0
    ScopedPhysMapping dsdt;
    return dsdt.Map(dsdtAddress, sizeof(AcpiTableHeader)) && CompareBytes(dsdt.linear, "DSDT", 4) == 0;
}

}  // namespace

uint32_t FindPattern(const uint8_t *data, uint32_t length, const char16_t *pattern) {
    uint32_t patternLength = 0;
    while (pattern[patternLength] != 0) ++patternLength;
    if (length < patternLength) return 0xFFFFFFFF;
    if (patternLength == 0) return 0;
    // Candidates are the positions of the pattern's first two bytes (its first byte when
    // it has one), found a word at a time; the byte after the last start is the
    // pattern's second, inside the data.
    const uint32_t end = length - patternLength + 1;  // the last start, plus one
    const uint8_t first = uint8_t(pattern[0]), second = uint8_t(pattern[patternLength > 1 ? 1 : 0]);
    auto next = [&](uint32_t from) {
        return patternLength > 1 ? FindBytePair(data, from, end, first, second) : FindByte(data, from, end, first);
    };
    for (uint32_t i = next(0); i < end; i = next(i + 1)) {
        uint32_t j = 1;
        while (j < patternLength && data[i + j] == uint8_t(pattern[j])) ++j;
        if (j == patternLength) return i;
    }
    return 0xFFFFFFFF;
}

uint32_t CompareBytes(const void *a, const void *b, uint32_t n) {
    const uint8_t *pa = static_cast<const uint8_t *>(a);
    const uint8_t *pb = static_cast<const uint8_t *>(b);
    uint32_t i = 0;
    if (((reinterpret_cast<uintptr_t>(pa) | reinterpret_cast<uintptr_t>(pb) | n) & 3) == 0) {
        // Whole words first; the byte loop below then finds the byte within the first
        // differing word.
        while (i < n && *reinterpret_cast<const AliasedWord *>(pa + i) ==
                            *reinterpret_cast<const AliasedWord *>(pb + i))
            i += 4;
    }
    for (; i < n; ++i)
        if (pa[i] != pb[i]) return i + 1;
    return 0;
}

uint32_t FindAcpiTable(uint32_t signature) {
    if (g_RsdtAddress == 0 && !LearnRsdtAddress()) return 0;

    ScopedPhysMapping rsdt;
    if (!rsdt.Map(g_RsdtAddress, kRsdtMapLength)) return 0;
    const uint32_t length = LoadLe32(rsdt.linear + offsetof(AcpiTableHeader, length));
    uint32_t entries = length > sizeof(AcpiTableHeader) ? (length - sizeof(AcpiTableHeader)) / 4 : 0;
    if (entries > kRsdtMaxEntries) entries = kRsdtMaxEntries;
    const uint8_t *entry = rsdt.linear + sizeof(AcpiTableHeader);

    uint32_t result = 0;
    bool mapped = true;
    for (uint32_t i = 0; i < entries && mapped; ++i) {
        const uint32_t address = LoadLe32(entry + 4 * i);
        if (HasSignature(address, signature, &mapped)) {
            result = address;
            break;
        }
    }
    // A FADT is also recognised by its DSDT pointer, whatever its own signature says.
    if (result == 0 && mapped && signature == AcpiSignature("FACP")) {
        for (uint32_t i = 0; i < entries && mapped; ++i) {
            const uint32_t address = LoadLe32(entry + 4 * i);
            if (PointsAtDsdt(address, &mapped)) {
                result = address;
                break;
            }
        }
    }
    return result;
}

uint32_t GetAcpiTable(uint32_t signature, void *buffer, uint32_t size) {
    void *kernel = LoadLibraryA("kernel32.dll");
    if (!kernel) return 0;
    g_GetSystemFirmwareTable =
        reinterpret_cast<GetSystemFirmwareTableFn>(GetProcAddress(kernel, "GetSystemFirmwareTable"));

    if (g_GetSystemFirmwareTable) {
        const uint32_t copied = g_GetSystemFirmwareTable(kAcpiProvider, signature, buffer, size);
        return copied >= 1 && copied <= size ? 1 : 0;
    }

    const uint32_t address = FindAcpiTable(signature);
    if (address == 0) return 0;
    ScopedPhysMapping table;
    if (!table.Map(address, size)) return 0;
    // A buffer too short for the length field takes what fits.
    uint32_t length = size >= 8 ? LoadLe32(table.linear + offsetof(AcpiTableHeader, length)) : size;
    if (length > size) length = size;
    uint8_t *out = static_cast<uint8_t *>(buffer);
    for (uint32_t i = 0; i < length; ++i) out[i] = table.linear[i];
    return 1;
}
