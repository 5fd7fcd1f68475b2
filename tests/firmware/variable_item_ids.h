// The variable-backed items of libBrindle.so the firmware tests call by id, and the
// status words a host sees from them.
#ifndef TESTS_FIRMWARE_VARIABLE_ITEM_IDS_H
#define TESTS_FIRMWARE_VARIABLE_ITEM_IDS_H

#include <cstdint>

namespace fwtest {

constexpr uint32_t kEnterSetup = 0x10070002;
constexpr uint32_t kFastBoot = 0x10080003;
constexpr uint32_t kBootAfterG3 = 0x10080004;
constexpr uint32_t kLedS0 = 0x13060040;
constexpr uint32_t kLedS5 = 0x13060044;
constexpr uint32_t kOk = 1, kOkAtDefault = 0x21, kUnsupported = 2, kNotSet = 0xFFFFFFFF;

}  // namespace fwtest

#endif
