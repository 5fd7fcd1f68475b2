/*
 * Follows a chain of physical addresses from the FADT to the DSDT and from a name in it to the
 * descriptor, mapping each on the way. Each step keeps its result in the DsdtDiscovery, so a call
 * after a failure resumes there, until ReleaseDsdtDiscovery empties it.
 */
#include "fwupdate/dsdt_object.h"

#include "firmware/acpi_layout.h"
#include "firmware/acpi_tables.h"
#include "firmware/dsdt_names.h"
#include "fwupdate/bytes.h"

namespace {

constexpr uint32_t kFadtBufferSize = 0x1000;

}  // namespace

uint8_t *FindDsdtObject(DsdtDiscovery &d, const char (&name)[5], uint32_t size) {
    // A held object is returned without a look at name or size, so one discovery serves one name.
    if (d.object.Mapped()) return d.object.linear;

    if (!d.fadt.Mapped()) {
        if (!PhysBufferAllocate(d.fadt, kFadtBufferSize)) return nullptr;
        if (!PhysBufferMap(d.fadt, kFadtBufferSize)) {
            PhysBufferRelease(d.fadt);
            return nullptr;
        }
    }
    // Kept apart from the mapping: after a failed read the buffer stays and the next call only
    // reads again.
    if (!d.fadtRead) {
        FillBytes(d.fadt.linear, 0, kFadtBufferSize);
        if (!GetAcpiTable(AcpiSignature("FACP"), d.fadt.linear, kFadtBufferSize)) return nullptr;
        d.fadtRead = true;
    }
    const uint32_t dsdtAddress = LoadLe32(d.fadt.linear + offsetof(AcpiFadt, dsdt));
    if (dsdtAddress == 0) return nullptr;

    // The header is mapped first because the table's full length, needed for the second mapping,
    // stands in it.
    if (!d.header.Mapped() && !d.header.Map(dsdtAddress, sizeof(AcpiTableHeader))) return nullptr;
    if (!d.dsdt.Mapped()) {
        const uint32_t length = LoadLe32(d.header.linear + offsetof(AcpiTableHeader, length));
        if (length < sizeof(AcpiTableHeader)) return nullptr;
        if (!d.dsdt.Map(dsdtAddress, length)) return nullptr;
        d.dsdtLength = length;
    }

    uint32_t address = 0;
    if (!FindDsdtNameValue(d.dsdt.linear, d.dsdtLength, name, DsdtNameMatch::NameObject, &address))
        return nullptr;
    if (address == 0) return nullptr;
    if (d.object.Map(address, size)) d.objectAddress = address;
    return d.object.linear;
}

void ReleaseDsdtDiscovery(DsdtDiscovery &d) {
    d.object.Unmap();
    d.dsdt.Unmap();
    d.header.Unmap();
    PhysBufferRelease(d.fadt);
    // Resets fadtRead and the lengths too, so the next search starts from the beginning.
    d = DsdtDiscovery{};
}
