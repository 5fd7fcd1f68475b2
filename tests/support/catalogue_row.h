// A row of the catalogue as the module's tables write it, found by its item id, for
// the unit tests that build an item from its real row (they link brindle_code).
#ifndef TESTS_SUPPORT_CATALOGUE_ROW_H
#define TESTS_SUPPORT_CATALOGUE_ROW_H

#include <gtest/gtest.h>

#include <cstdint>

#include "catalogue/chains.h"

namespace testsupport {

inline const ItemRow &CatalogueRow(uint32_t id) {
    for (const ItemChain *chain : {&kGeneralChain, &kCpuChain, &kFanChain, &kHwMonChain, &kOcProfileChain,
                                   &kPowerChain, &kVrmChain, &kBootChain, &kWatchdogChain, &kLightingChain})
        for (uint32_t i = 0; i < chain->count; ++i)
            if (chain->rows[i].descriptor.id == id) return chain->rows[i];
    ADD_FAILURE() << std::hex << "no row of the catalogue has id " << id;
    static const ItemRow kNone = {};
    return kNone;
}

}  // namespace testsupport

#endif
