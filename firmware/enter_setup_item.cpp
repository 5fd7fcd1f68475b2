// C_ENTER_SETUP_ITEM: asks the firmware to open its setup screen at the next boot
// through the UEFI "OsIndications" variable.
#include "firmware/variable_items.h"

namespace {
// OsIndications bit: boot to the firmware's user interface.
constexpr uint32_t kBootToFirmwareUi = 0x1;
}  // namespace

void C_ENTER_SETUP_ITEM::SetItem(ItemStatus *status) {
    const uint32_t indications = ReadFirmwareVariable(kOsIndicationsName, &kEfiGlobalVariableGuid, 0, 1);
    WriteFirmwareVariable(kOsIndicationsName, &kEfiGlobalVariableGuid, 0, 1,
                          (indications & 0xFF) | kBootToFirmwareUi);
    status->status = ITEM_OK;
}
