// Result codes of the access paths, in the style of UEFI status codes.
#ifndef BASE_RESULT_CODES_H
#define BASE_RESULT_CODES_H

#include <stdint.h>

constexpr uint32_t kResultSuccess = 0;
constexpr uint32_t kResultInvalidParameter = 0x80000002;  // also: page cannot be mapped
constexpr uint32_t kResultDeviceError = 0x80000007;
constexpr uint32_t kResultTimeout = 0x80000012;

#endif
