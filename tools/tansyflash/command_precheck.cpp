// precheck: one of the module's platform pre-checks.
#include "commands.h"
#include "exit_codes.h"
#include "output.h"

namespace tansyflash {

int command_precheck(const Context &c) {
    uint32_t type = 0;
    parse_number(c.options.arguments[0], type);  // checked by the parse
    uint32_t value = 0;
    const uint32_t result = c.module.precheck(type, &value);
    out.call({"precheck", result, c.module.message_text()});
    out.report["type"] = type;
    out.report["result"] = value;
    out.outcome(result == 0 ? "checked" : "refused", "result " + std::to_string(value));
    return result == 0 ? tools::kExitDone : tools::kExitRefused;
}

}  // namespace tansyflash
