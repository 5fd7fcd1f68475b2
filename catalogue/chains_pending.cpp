// Chains whose tables are not in the module yet: they create nothing. A group's
// line goes when its table arrives.
#include "catalogue/chains.h"

extern const ItemChain kCpuChain = {nullptr, 0};
extern const ItemChain kOcProfileChain = {nullptr, 0};
extern const ItemChain kPowerChain = {nullptr, 0};
extern const ItemChain kVrmChain = {nullptr, 0};
