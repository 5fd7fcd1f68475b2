// The initialisation chains, one per item group, and the order they run in.
#ifndef CATALOGUE_CHAINS_H
#define CATALOGUE_CHAINS_H

#include "items/item_rows.h"

// Each chain is defined beside its table.
extern const ItemChain kGeneralChain;    // group 0x00
extern const ItemChain kCpuChain;        // group 0x03
extern const ItemChain kFanChain;        // group 0x04
extern const ItemChain kHwMonChain;      // group 0x06
extern const ItemChain kOcProfileChain;  // group 0x09
extern const ItemChain kPowerChain;      // group 0x0B
extern const ItemChain kVrmChain;        // group 0x0E
extern const ItemChain kBootChain;       // group 0x10
extern const ItemChain kWatchdogChain;   // group 0x11
extern const ItemChain kLightingChain;   // group 0x13

// Creates every item of every chain, in order, and registers the public ones.
void RunChains();

#endif
