// Searching firmware memory for a byte, or for two bytes in a row, sixty-four positions
// a step. (Little-endian loads: byte k of a word is the k-th byte in memory.)
#ifndef BASE_BYTE_SEARCH_H
#define BASE_BYTE_SEARCH_H

#include <stdint.h>

// 0x80 in each byte of x that is zero, 0 in the others. (x & 0x7F..) + 0x7F.. sets a
// byte's top bit when its low seven bits are not all zero and never carries into the
// next byte; or-ed with x, the top bit is clear exactly in the zero bytes.
inline uint64_t ZeroBytes(uint64_t x) {
    constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7Full;
    return ~(((x & kLows) + kLows) | x | kLows);
}

inline uint64_t LoadWord(const uint8_t *p) {
    uint64_t word;
    __builtin_memcpy(&word, p, 8);
    return word;
}

// The first position in [from, end) whose byte is `value`, or `end`. Long runs without
// the byte (erased flash, a BIOS area without a table) cost one test per eight words.
inline uint32_t FindByte(const uint8_t *data, uint32_t from, uint32_t end, uint8_t value) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint32_t kStep = 64;
    const uint64_t repeated = kOnes * value;
    auto holds = [&](uint32_t at) { return ZeroBytes(LoadWord(data + at) ^ repeated); };
    const uint32_t steps_end = end >= kStep ? end - kStep + 1 : 0;  // the last whole step's start, plus one
    uint32_t i = from;
    for (; i < steps_end; i += kStep)
        if (holds(i) | holds(i + 8) | holds(i + 16) | holds(i + 24) | holds(i + 32) |
            holds(i + 40) | holds(i + 48) | holds(i + 56))
            break;
    // Within the step that holds it, or in the tail: the word, then the byte in it.
    for (; i < end && end - i >= 8; i += 8)
        if (const uint64_t found = holds(i)) return i + uint32_t(__builtin_ctzll(found)) / 8;
    for (; i < end; ++i)
        if (data[i] == value) return i;
    return end;
}

// The first position p in [from, end) with data[p] == first and data[p + 1] == second,
// or `end`. The byte at `end` must be readable (the pair's second byte at the last
// position). A pair is rarer than a byte, so fewer steps stop short.
inline uint32_t FindBytePair(const uint8_t *data, uint32_t from, uint32_t end, uint8_t first, uint8_t second) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint32_t kStep = 64;
    const uint64_t repeated_first = kOnes * first, repeated_second = kOnes * second;
    // 0x80 in byte k when the pair starts at at + k.
    auto pairs = [&](uint32_t at) {
        return ZeroBytes(LoadWord(data + at) ^ repeated_first) & ZeroBytes(LoadWord(data + at + 1) ^ repeated_second);
    };
    const uint32_t steps_end = end >= kStep ? end - kStep + 1 : 0;
    uint32_t i = from;
    for (; i < steps_end; i += kStep)
        if (pairs(i) | pairs(i + 8) | pairs(i + 16) | pairs(i + 24) | pairs(i + 32) |
            pairs(i + 40) | pairs(i + 48) | pairs(i + 56))
            break;
    for (; i < end && end - i >= 8; i += 8)
        if (const uint64_t found = pairs(i)) return i + uint32_t(__builtin_ctzll(found)) / 8;
    for (; i < end; ++i)
        if (data[i] == first && data[i + 1] == second) return i;
    return end;
}

#endif
