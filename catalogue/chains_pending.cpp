// Chains whose tables are not in the module yet: they create nothing. A group's
// line goes when its table arrives.
#include "catalogue/chains.h"

extern const ItemChain kFanChain = {nullptr, 0};
extern const ItemChain kHwMonChain = {nullptr, 0};
extern const ItemChain kWatchdogChain = {nullptr, 0};
