// Little-endian field access and byte copies over firmware memory.
#ifndef FWUPDATE_BYTES_H
#define FWUPDATE_BYTES_H

#include <stdint.h>

#include "base/le_bytes.h"

// The two ranges must not overlap, as memcpy requires.
inline void CopyBytes(void *to, const void *from, uint32_t n) { __builtin_memcpy(to, from, n); }
inline void FillBytes(void *to, uint8_t value, uint32_t n) { __builtin_memset(to, value, n); }
// A length of 0 answers true, so a verify whose skip covers the whole block passes.
inline bool SameBytes(const void *a, const void *b, uint32_t n) {
    return __builtin_memcmp(a, b, n) == 0;
}
template <typename T>
constexpr T MinOf(T a, T b) { return a < b ? a : b; }

#endif
