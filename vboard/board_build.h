// The pieces a board is built from, as the build table (board_build.cpp) names them:
// for each, the default profile's value at its key and the function that builds the
// piece from the merged value there. Each is defined beside its piece.
#ifndef VBOARD_BOARD_BUILD_H
#define VBOARD_BOARD_BUILD_H

#include "vboard/board.h"

namespace vboard {

// One row of the build table.
struct BuildStep {
    const char *key;     // the profile key the piece owns
    Json (*defaults)();  // null: a further step of a key an earlier row gave defaults
    void (*build)(Board &board, const Json &section);
};

// The core (board.cpp).
Json clock_defaults();
void build_clock(Board &board, const Json &section);
Json debug_defaults();
void build_debug(Board &board, const Json &section);
Json firmware_table_api_defaults();
void build_firmware_table_api(Board &board, const Json &section);
Json memory_defaults();
void build_memory(Board &board, const Json &section);
Json pci_defaults();
void build_pci(Board &board, const Json &section);
Json msr_defaults();
void build_msr(Board &board, const Json &section);
Json smi_defaults();
void build_smi(Board &board, const Json &section);

// The devices (devices/).
Json cmos_defaults();
void build_cmos(Board &board, const Json &section);
Json hw_monitor_defaults();
void build_hw_monitor(Board &board, const Json &section);
Json pch_gpio_defaults();
void build_pch_gpio(Board &board, const Json &section);
Json smbus_defaults();
void build_smbus(Board &board, const Json &section);
Json super_io_defaults();
void build_super_io(Board &board, const Json &section);
Json rail_defaults();
void build_rail_regulator(Board &board, const Json &section);
Json vrm_defaults();
void build_vrm(Board &board, const Json &section);
Json processor_defaults();
void build_processor(Board &board, const Json &section);
Json pm1_defaults();
void build_pm1(Board &board, const Json &section);

// The firmware's side (firmware/).
Json variables_defaults();
void build_variables(Board &board, const Json &section);
void collect_ap_data(Board &board, const Json &cpu_section);
Json variable_service_defaults();
void build_variable_service(Board &board, const Json &section);
Json flash_defaults();
void build_flash(Board &board, const Json &section);
Json acpi_defaults();
void build_acpi(Board &board, const Json &section);
Json global_lock_defaults();
void build_global_lock(Board &board, const Json &section);

}  // namespace vboard

#endif
