// The AP data the firmware collects from the processor at every boot and keeps in a
// variable of its own: the core counts, the P-core ratio limits and the E-core base
// ratio (profile "cpu"."ap_data": false leaves the variable as stored).
#include "vboard/board_build.h"

namespace vboard {

void collect_ap_data(Board &board, const Json &cpu) {
    if (!cpu["ap_data"].get<bool>()) return;
    const Processor &processor = board.processor();
    const Json &e = cpu["e_cores"];
    VariableStore &store = board.variables();
    const char *name = "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME";
    store.write(name, 0, 1, processor.p_cores());
    store.write(name, 1, 1, processor.e_cores());
    for (unsigned i = 0; i < 8; ++i)
        store.write(name, 2 + i, 1, static_cast<uint32_t>(to_u64(cpu["p_cores"]["ratios"].at(i))));
    store.write(name, 11, 1,
                e["present"].get<bool>() ? static_cast<uint32_t>(to_u64(e["base_ratio"])) : 0);
}

}  // namespace vboard
