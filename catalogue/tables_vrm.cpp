// Group 0x0E: the VRM controller's load-line and phase settings, kept for the next
// boot in the overclocking settings variable and applied to the controller at once.
#include "catalogue/chains.h"
#include "cpu/vrm_items.h"

namespace {

// Both load-line rows share one label array.
const char *const kLoadLineOptions[] = {"Level 1", "Level 2", "Level 3", "Level 4",
                                        "Level 5", "Level 6", "Level 7"};
const char *const kPhaseControlOptions[] = {"Standard", "Extreme"};

// What each row sets in the controller, and its byte of the settings variable.
constexpr VrmSettingParams kCpuLoadLine = {.field = Field<1, 0x4A4>, .setting = VrmSetting::LoadLine, .loadLineRegs = {0x0D, 0x0E}, .loadLineRegCount = 2, .needsGraphics = false};
constexpr VrmSettingParams kCpuPhaseControl = {.field = Field<1, 0x4AD>, .setting = VrmSetting::PhaseProfile, .loadLineRegs = {}, .loadLineRegCount = 0, .needsGraphics = false};
constexpr VrmSettingParams kGraphicsLoadLine = {.field = Field<1, 0x4B1>, .setting = VrmSetting::LoadLine, .loadLineRegs = {0x2E}, .loadLineRegCount = 1, .needsGraphics = true};

constexpr ItemRow kVrmRows[] = {
    {.descriptor = {.id = 0x0E0600A0, .flags = kItemFlagHost40, .defaultValue = 3}, .item = Item<C_FIXED_ITEM>(), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0E080020, .label = "CPU Load-line Calibration", .count = 7, .options = kLoadLineOptions}, .item = Item<C_VRM_ITEM>(kCpuLoadLine), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0E080026, .label = "CPU Power Phase Control", .count = 2, .options = kPhaseControlOptions}, .item = Item<C_VRM_ITEM>(kCpuPhaseControl), .kind = RowKind::Public},
    {.descriptor = {.id = 0x0E08002A, .label = "CPU Graphics Load-line Calibration", .count = 7, .options = kLoadLineOptions}, .item = Item<C_VRM_ITEM>(kGraphicsLoadLine), .kind = RowKind::Public},
};

}  // namespace

extern const ItemChain kVrmChain = MakeChain(kVrmRows);
