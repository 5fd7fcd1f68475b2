// The ACPI facts Brindle needs on every Global Lock and mailbox round trip, read once
// from the FADT and the DSDT and cached.
#include "firmware/acpi_facts.h"

#include "firmware/acpi_layout.h"
#include "firmware/acpi_tables.h"
#include "vandu.h"

alignas(4) uint8_t g_FadtBuffer[kFadtBufferSize] = {};
uint32_t SmiCommandPort = 0;

namespace {

constexpr uint32_t kNotFound = 0xFFFFFFFF;

// How much of the FADT is mapped to read the SMI port and the DSDT address.
constexpr uint32_t kFadtMapLength = 127;
// The DSDT is first mapped this far to learn its length.
constexpr uint32_t kDsdtProbeLength = 44;

// AML name object holding a DWord: name opcode, four name characters, DWord prefix,
// value. Only the name is searched for; the value sits this far after it.
constexpr uint32_t kNameValueOffset = 5;

uint16_t g_Pm1aEventBlock = 0;
uint32_t g_RambAddress = 0;

uint32_t ReadWord(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

uint16_t GetPm1aEventBlock() {
    if (g_Pm1aEventBlock == 0 &&
        GetAcpiTable(AcpiSignature("FACP"), g_FadtBuffer, kFadtBufferSize))
        g_Pm1aEventBlock = uint16_t(ReadWord(g_FadtBuffer + offsetof(AcpiFadt, pm1aEventBlock)));
    return g_Pm1aEventBlock;
}

uint32_t FindRambAddress() {
    if (g_RambAddress != 0 && SmiCommandPort != 0) return g_RambAddress;

    const uint32_t fadtAddress = FindAcpiTable(AcpiSignature("FACP"));
    if (fadtAddress == 0) return kNotFound;
    uintptr_t handle = 0;
    const uint8_t *fadt = static_cast<const uint8_t *>(MapPhysToLin(fadtAddress, kFadtMapLength, &handle));
    if (!fadt) return kNotFound;
    SmiCommandPort = ReadWord(fadt + offsetof(AcpiFadt, smiCommand));
    const uint32_t dsdtAddress = ReadWord(fadt + offsetof(AcpiFadt, dsdt));
    UnmapPhysicalMemory(handle, const_cast<uint8_t *>(fadt));

    const uint8_t *dsdt = static_cast<const uint8_t *>(MapPhysToLin(dsdtAddress, kDsdtProbeLength, &handle));
    if (!dsdt) return kNotFound;
    const uint32_t length = ReadWord(dsdt + offsetof(AcpiTableHeader, length));
    UnmapPhysicalMemory(handle, const_cast<uint8_t *>(dsdt));
    dsdt = static_cast<const uint8_t *>(MapPhysToLin(dsdtAddress, length, &handle));
    if (!dsdt) return kNotFound;

    const uint32_t at = FindPattern(dsdt, length, u"RAMB");
    // A name too close to the table's end to carry its value counts as absent.
    if (at == kNotFound || length - at < kNameValueOffset + 4) {
        g_RambAddress = 0;
        UnmapPhysicalMemory(handle, const_cast<uint8_t *>(dsdt));
        return kNotFound;
    }
    const uint32_t address = ReadWord(dsdt + at + kNameValueOffset);
    UnmapPhysicalMemory(handle, const_cast<uint8_t *>(dsdt));
    if (address == 0) return kNotFound;
    g_RambAddress = address;
    return address;
}
