#include "fwupdate/dsdt_object.h"

#include "firmware/acpi_tables.h"
#include "fwupdate/bytes.h"

namespace {

// First position i where the AML name operator and the four name characters start,
// with the 10 bytes from i inside the table; -1 when there is none.
int64_t FindNameObject(const uint8_t *table, uint32_t length, const char (&name)[5]) {
    for (uint32_t i = 0; length >= 10 && i <= length - 10; ++i)
        if (table[i] == AML_NAME_OP && table[i + 1] == uint8_t(name[0]) &&
            table[i + 2] == uint8_t(name[1]) && table[i + 3] == uint8_t(name[2]) &&
            table[i + 4] == uint8_t(name[3]))
            return i;
    return -1;
}

}  // namespace

uint8_t *FindDsdtObject(DsdtDiscovery &d, const char (&name)[5], uint32_t size) {
    if (d.object) return d.object;

    if (!d.fadt.linear) {
        if (!PhysBufferAllocate(d.fadt, FADT_BUFFER_SIZE)) return nullptr;
        if (!PhysBufferMap(d.fadt, FADT_BUFFER_SIZE)) {
            PhysBufferRelease(d.fadt);
            return nullptr;
        }
    }
    if (!d.fadtRead) {
        FillBytes(d.fadt.linear, 0, FADT_BUFFER_SIZE);
        if (!GetAcpiTable(AcpiSignature("FACP"), d.fadt.linear, FADT_BUFFER_SIZE)) return nullptr;
        d.fadtRead = true;
    }
    const uint32_t dsdtAddress = LoadLe32(d.fadt.linear + FADT_DSDT_ADDRESS);
    if (dsdtAddress == 0) return nullptr;

    if (!d.header) {
        d.header = MapPhysical(dsdtAddress, ACPI_HEADER_SIZE, d.headerMapping);
        if (!d.header) return nullptr;
    }
    if (!d.dsdt) {
        const uint32_t length = LoadLe32(d.header + ACPI_HEADER_LENGTH);
        if (length < ACPI_HEADER_SIZE) return nullptr;
        d.dsdt = MapPhysical(dsdtAddress, length, d.dsdtMapping);
        if (!d.dsdt) return nullptr;
        d.dsdtLength = length;
    }

    const int64_t at = FindNameObject(d.dsdt, d.dsdtLength, name);
    if (at < 0) return nullptr;
    const uint32_t address = LoadLe32(d.dsdt + at + 6);  // behind the name and its prefix
    if (address == 0) return nullptr;
    d.object = MapPhysical(address, size, d.objectMapping);
    if (d.object) d.objectAddress = address;
    return d.object;
}

void ReleaseDsdtDiscovery(DsdtDiscovery &d) {
    UnmapPhysical(d.object, d.objectMapping);
    UnmapPhysical(d.dsdt, d.dsdtMapping);
    UnmapPhysical(d.header, d.headerMapping);
    PhysBufferRelease(d.fadt);
    d = DsdtDiscovery{};
}
