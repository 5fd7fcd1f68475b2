// Result codes of the access paths, in the style of UEFI status codes.
#ifndef BASE_RESULT_CODES_H
#define BASE_RESULT_CODES_H

#include <stdint.h>

constexpr uint32_t RESULT_SUCCESS = 0;
constexpr uint32_t RESULT_INVALID_PARAMETER = 0x80000002;  // also: page cannot be mapped
constexpr uint32_t RESULT_DEVICE_ERROR = 0x80000007;
constexpr uint32_t RESULT_TIMEOUT = 0x80000012;

#endif
