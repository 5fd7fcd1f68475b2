// Group 0x0E: the VRM controller's load-line and phase settings, kept for the next
// boot in the overclocking settings variable and applied to the controller at once.
#include "catalogue/chains.h"
#include "cpu/vrm_items.h"

namespace {

// Both load-line rows share one label array.
const char *const kLoadLineOptions[] = {"Level 1", "Level 2", "Level 3", "Level 4",
                                        "Level 5", "Level 6", "Level 7"};
const char *const kPhaseControlOptions[] = {"Standard", "Extreme"};

const ItemRow kVrmRows[] = {
    {.descriptor = {.id = 0x0E0600A0, .flags = kItemFlagHost40, .defaultValue = 3}, .build = &Build<C_FIXED_ITEM>, .kind = RowKind::Public},
    {.descriptor = {.id = 0x0E080020, .label = "CPU Load-line Calibration", .count = 7, .options = kLoadLineOptions}, .build = &BuildVrmItem, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0x4A4},
    {.descriptor = {.id = 0x0E080026, .label = "CPU Power Phase Control", .count = 2, .options = kPhaseControlOptions}, .build = &BuildVrmItem, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0x4AD},
    {.descriptor = {.id = 0x0E08002A, .label = "CPU Graphics Load-line Calibration", .count = 7, .options = kLoadLineOptions}, .build = &BuildVrmItem, .kind = RowKind::Public, .arg0 = 1, .arg1 = 0x4B1},
};

}  // namespace

extern const ItemChain kVrmChain = MakeChain(kVrmRows);
