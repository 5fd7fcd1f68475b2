// The order a board is built in, at every reset: the core first, then the devices,
// then the firmware's side. A piece comes after every piece it reads: the SMBus
// devices after the controller (which clears the bus), the processor after the
// variable store (the firmware then collects the processor's AP data into it), and
// the ACPI tables after everything they describe (the PM1 block, the buffers the
// firmware publishes under DSDT names); the Global Lock's firmware side after the
// FACS that holds the lock word.
#include "vboard/board_build.h"

namespace vboard {

namespace {

constexpr BuildStep kBuildOrder[] = {
    // The core.
    {.key = "clock", .defaults = clock_defaults, .build = build_clock},
    {.key = "debug", .defaults = debug_defaults, .build = build_debug},
    {.key = "firmware_table_api", .defaults = firmware_table_api_defaults,
     .build = build_firmware_table_api},
    {.key = "memory", .defaults = memory_defaults, .build = build_memory},
    {.key = "pci", .defaults = pci_defaults, .build = build_pci},
    {.key = "msr", .defaults = msr_defaults, .build = build_msr},
    {.key = "smi_command_port", .defaults = smi_defaults, .build = build_smi},
    // The devices and the firmware.
    {.key = "cmos", .defaults = cmos_defaults, .build = build_cmos},
    {.key = "hw_monitor", .defaults = hw_monitor_defaults, .build = build_hw_monitor},
    {.key = "pch_gpio", .defaults = pch_gpio_defaults, .build = build_pch_gpio},
    {.key = "smbus", .defaults = smbus_defaults, .build = build_smbus},
    {.key = "super_io", .defaults = super_io_defaults, .build = build_super_io},
    {.key = "rail_regulator", .defaults = rail_defaults, .build = build_rail_regulator},
    {.key = "vrm", .defaults = vrm_defaults, .build = build_vrm},
    {.key = "variables", .defaults = variables_defaults, .build = build_variables},
    {.key = "cpu", .defaults = processor_defaults, .build = build_processor},
    {.key = "cpu", .defaults = nullptr, .build = collect_ap_data},
    {.key = "pm1", .defaults = pm1_defaults, .build = build_pm1},
    {.key = "variable_service", .defaults = variable_service_defaults,
     .build = build_variable_service},
    {.key = "flash", .defaults = flash_defaults, .build = build_flash},
    {.key = "acpi", .defaults = acpi_defaults, .build = build_acpi},
    {.key = "global_lock", .defaults = global_lock_defaults, .build = build_global_lock},
};

}  // namespace

const Json &Board::default_profile() {
    static const Json profile = [] {
        Json p = Json::object();
        for (const BuildStep &step : kBuildOrder)
            if (step.defaults) p[step.key] = step.defaults();
        return p;
    }();
    return profile;
}

void Board::build(const Json &p) {
    // Each step reads its section where it lies in the profile (not a copy of it).
    static const Json kNoSection;
    for (const BuildStep &step : kBuildOrder) {
        const auto section = p.find(step.key);
        step.build(*this, section != p.end() ? *section : kNoSection);
    }
}

}  // namespace vboard
