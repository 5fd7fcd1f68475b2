// The bits of an item descriptor's `flags` word, named once for both sides of the
// registry: the item module sets them, the host programs read them.
#ifndef BASE_ITEM_FLAGS_H
#define BASE_ITEM_FLAGS_H

#include <stdint.h>

// Created and reachable by other items, but kept out of the host's registry. The one
// bit the module itself tests; constructors set it when the hardware lacks a feature.
constexpr uint32_t ITEM_FLAG_INTERNAL = 0x04000000;

// Bits the module only carries to the host:
// group headers, constants, the core select and ratio items, the base clock.
constexpr uint32_t kItemFlagHost40 = 0x40000000;
// Monitored values the host cannot change: the hardware-monitor readings and the
// firmware's default core ratios.
constexpr uint32_t kItemFlagMonitored = 0x20000000;
// Frequency, voltage, fan-mode and switch items and the sub-items of voltage lists.
constexpr uint32_t kItemFlagHost08 = 0x08000000;

#endif
