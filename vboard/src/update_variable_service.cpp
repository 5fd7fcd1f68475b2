// The update module's variable service (SMI 0xEF). Registration point only: until its
// handler is written, the command stays unhandled and shows so in the SMI log.
#include "vboard/board.h"
#include "vboard/flash_firmware.h"

namespace vboard {

void install_update_variable_service(Board &) {}

}  // namespace vboard
