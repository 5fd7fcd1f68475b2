// Searching firmware memory for a byte, eight bytes a step.
#ifndef BASE_BYTE_SEARCH_H
#define BASE_BYTE_SEARCH_H

#include <stdint.h>

// The first position in [from, end) whose byte is `value`, or `end`. A word holds the
// byte when the word XORed with the byte repeated has a zero byte; the zero-byte test
// (x - 0x01..01) & ~x & 0x80..80 is exact, so the byte loop after it finds the
// position within that word. Long runs without the byte (erased flash, a BIOS area
// without a table) cost one test per eight bytes.
inline uint32_t FindByte(const uint8_t *data, uint32_t from, uint32_t end, uint8_t value) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    const uint64_t repeated = kOnes * value;
    uint32_t i = from;
    for (; i < end && end - i >= 8; i += 8) {
        uint64_t word;
        __builtin_memcpy(&word, data + i, 8);
        const uint64_t x = word ^ repeated;
        if ((x - kOnes) & ~x & kHighs) break;
    }
    for (; i < end; ++i)
        if (data[i] == value) return i;
    return end;
}

#endif
