// The ACPI facts Brindle needs on every Global Lock and mailbox round trip, read once
// from the FADT and the DSDT and cached.
#include "firmware/acpi_facts.h"

#include "base/le_bytes.h"
#include "firmware/acpi_layout.h"
#include "firmware/acpi_tables.h"
#include "firmware/dsdt_names.h"
#include "hw/phys_mapping.h"

alignas(4) uint8_t g_FadtBuffer[kFadtBufferSize] = {};
uint32_t SmiCommandPort = 0;

namespace {

constexpr uint32_t kNotFound = 0xFFFFFFFF;

// How much of the FADT is mapped to read the SMI port and the DSDT address.
constexpr uint32_t kFadtMapLength = 127;
// The DSDT is first mapped this far to learn its length.
constexpr uint32_t kDsdtProbeLength = 44;

uint16_t g_Pm1aEventBlock = 0;
uint32_t g_RambAddress = 0;

}  // namespace

uint16_t GetPm1aEventBlock() {
    if (g_Pm1aEventBlock == 0 &&
        GetAcpiTable(AcpiSignature("FACP"), g_FadtBuffer, kFadtBufferSize))
        g_Pm1aEventBlock = uint16_t(LoadLe32(g_FadtBuffer + offsetof(AcpiFadt, pm1aEventBlock)));
    return g_Pm1aEventBlock;
}

uint32_t FindRambAddress() {
    if (g_RambAddress != 0 && SmiCommandPort != 0) return g_RambAddress;

    const uint32_t fadtAddress = FindAcpiTable(AcpiSignature("FACP"));
    if (fadtAddress == 0) return kNotFound;
    ScopedPhysMapping view;
    if (!view.Map(fadtAddress, kFadtMapLength)) return kNotFound;
    SmiCommandPort = LoadLe32(view.linear + offsetof(AcpiFadt, smiCommand));
    const uint32_t dsdtAddress = LoadLe32(view.linear + offsetof(AcpiFadt, dsdt));
    // 0: no DSDT in the 32-bit field (a hardware-reduced machine names it in the 64-bit
    // field alone), not a table at physical 0.
    if (dsdtAddress == 0) return kNotFound;

    if (!view.Map(dsdtAddress, kDsdtProbeLength)) return kNotFound;
    const uint32_t length = LoadLe32(view.linear + offsetof(AcpiTableHeader, length));
    if (!view.Map(dsdtAddress, length)) return kNotFound;

    uint32_t address = 0;
    if (!FindDsdtNameValue(view.linear, length, "RAMB", DsdtNameMatch::Characters, &address)) {
        g_RambAddress = 0;
        return kNotFound;
    }
    if (address == 0) return kNotFound;
    g_RambAddress = address;
    return address;
}
