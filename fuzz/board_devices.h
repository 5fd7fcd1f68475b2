// The board's devices as the fuzz targets and the fault matrix reach them: the one
// place that knows how the virtual board hands out its flash, tables and services.
#ifndef FUZZ_BOARD_DEVICES_H
#define FUZZ_BOARD_DEVICES_H

#include "vboard/acpi_table_builder.h"
#include "vboard/board.h"
#include "vboard/firmware_lock_holder.h"
#include "vboard/flash_firmware.h"
#include "vboard/smbus_controller.h"
#include "vboard/update_variable_service.h"
#include "vboard/variable_store.h"

namespace fuzz::dev {

inline vboard::Board &board() { return vboard::Board::get(); }
inline vboard::FlashFirmware &flash() { return vboard::flash_firmware(); }
inline vboard::AcpiTables &acpi() { return vboard::acpi_tables(); }
inline vboard::SmbusController &smbus() { return vboard::smbus(); }
inline vboard::FirmwareLock &firmware_lock() { return vboard::firmware_lock(); }
inline vboard::VariableStore &variables() { return vboard::variable_store(); }
inline vboard::UpdateVariableService &update_variables() { return vboard::update_variable_service(); }

}  // namespace fuzz::dev

#endif
