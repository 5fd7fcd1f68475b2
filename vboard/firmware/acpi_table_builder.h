// The firmware's ACPI tables in board RAM: RSDP in the BIOS area, RSDT, FADT, FACS
// (with the Global Lock word) and a DSDT declaring every name of Board::dsdt_names
// as a DWord. Also the operating system's copy service (GetSystemFirmwareTable,
// provider 'ACPI'). Profile key "acpi".
#ifndef VBOARD_ACPI_TABLE_BUILDER_H
#define VBOARD_ACPI_TABLE_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

namespace vboard {

struct AcpiTables {
    static constexpr uint64_t kBiosArea = 0xE0000;
    static constexpr uint32_t kBiosAreaSize = 0x20000;
    static constexpr uint32_t kProvider = 0x41435049;  // 'ACPI'
    static constexpr uint32_t kGlobalLockOffset = 16;  // in the FACS

    // Physical addresses of what was built (0 when absent).
    uint32_t rsdp = 0, rsdt = 0, fadt = 0, facs = 0, dsdt = 0;
    std::vector<uint32_t> rsdt_entries;  // in table order
    // Offset of each name's DWord value inside the DSDT.
    std::vector<std::pair<std::string, uint32_t>> dsdt_names;

    uint32_t global_lock_address() const { return facs + kGlobalLockOffset; }

    // GetSystemFirmwareTable calls the provider answered: (signature, size asked, result).
    struct ProviderCall {
        uint32_t provider, id, size, result;
    };
    std::vector<ProviderCall> provider_calls;
};

// "FACP" -> its little-endian signature word.
uint32_t acpi_signature(const std::string &four);

}  // namespace vboard

#endif
