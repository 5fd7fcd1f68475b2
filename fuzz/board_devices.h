// The board's devices as the fuzz targets and the fault matrix reach them: the one
// place that knows how the virtual board hands out its flash, tables and services.
#ifndef FUZZ_BOARD_DEVICES_H
#define FUZZ_BOARD_DEVICES_H

#include "vboard/firmware/acpi_table_builder.h"
#include "vboard/board.h"
#include "vboard/firmware/firmware_lock_holder.h"
#include "vboard/firmware/flash_firmware.h"
#include "vboard/devices/smbus_controller.h"
#include "vboard/firmware/update_variable_service.h"
#include "vboard/firmware/variable_store.h"

namespace fuzz::dev {

inline vboard::Board &board() { return vboard::Board::get(); }
inline vboard::FlashFirmware &flash() { return vboard::Board::get().flash(); }
inline vboard::AcpiTables &acpi() { return vboard::Board::get().acpi(); }
inline vboard::SmbusController &smbus() { return vboard::Board::get().smbus(); }
inline vboard::FirmwareLock &firmware_lock() { return vboard::Board::get().global_lock(); }
inline vboard::VariableStore &variables() { return vboard::Board::get().variables(); }
inline vboard::UpdateVariableService &update_variables() { return vboard::Board::get().variable_service(); }

}  // namespace fuzz::dev

#endif
