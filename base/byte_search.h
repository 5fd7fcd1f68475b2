// Searching firmware memory for a byte, sixty-four bytes a step.
#ifndef BASE_BYTE_SEARCH_H
#define BASE_BYTE_SEARCH_H

#include <stdint.h>

// The first position in [from, end) whose byte is `value`, or `end`. A word holds the
// byte when the word XORed with the byte repeated has a zero byte; the zero-byte test
// (x - 0x01..01) & ~x & 0x80..80 is exact, so the word and byte loops after a hit
// find the position within that step. Long runs without the byte (erased flash, a BIOS area
// without a table) cost one test per eight words.
inline uint32_t FindByte(const uint8_t *data, uint32_t from, uint32_t end, uint8_t value) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    constexpr uint32_t kStep = 64;
    const uint64_t repeated = kOnes * value;
    // Nonzero when the eight bytes at `at` hold the byte.
    auto holds = [&](uint32_t at) {
        uint64_t word;
        __builtin_memcpy(&word, data + at, 8);
        const uint64_t x = word ^ repeated;
        return (x - kOnes) & ~x & kHighs;
    };
    const uint32_t steps_end = end >= kStep ? end - kStep + 1 : 0;  // the last whole step's start, plus one
    uint32_t i = from;
    for (; i < steps_end; i += kStep)
        if (holds(i) | holds(i + 8) | holds(i + 16) | holds(i + 24) | holds(i + 32) |
            holds(i + 40) | holds(i + 48) | holds(i + 56))
            break;
    // Within the step that holds it, or in the tail: a word, then its bytes.
    for (; i < end && end - i >= 8; i += 8)
        if (holds(i)) break;
    for (; i < end; ++i)
        if (data[i] == value) return i;
    return end;
}

#endif
