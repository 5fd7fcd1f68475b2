// Searching firmware memory for a byte, or for two bytes in a row, sixty-four positions
// a step. (Little-endian loads: byte k of a word is the k-th byte in memory.)
#ifndef BASE_BYTE_SEARCH_H
#define BASE_BYTE_SEARCH_H

#include <stdint.h>

// The search's offsets stay inside the data by construction (every load is at a
// position below the caller's end). Under the undefined-behaviour sanitizer the
// pointer-overflow check on each load would be two comparisons a word, which the
// fuzzer's comparison hooks then trace: thirty-two hook calls a step, most of the
// time of an RSDP search. Reads past the buffer are still caught by the address
// sanitizer; builds without sanitizers ignore the attribute.
#define IN_BOUNDS_BY_CONSTRUCTION __attribute__((no_sanitize("pointer-overflow")))

// 0x80 in each byte of x that is zero, 0 in the others. (x & 0x7F..) + 0x7F.. sets a
// byte's top bit when its low seven bits are not all zero and never carries into the
// next byte; or-ed with x, the top bit is clear exactly in the zero bytes.
inline uint64_t ZeroBytes(uint64_t x) {
    constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7Full;
    return ~(((x & kLows) + kLows) | x | kLows);
}

IN_BOUNDS_BY_CONSTRUCTION
inline uint64_t LoadWord(const uint8_t *p) {
    uint64_t word;
    __builtin_memcpy(&word, p, 8);
    return word;
}

// The first position in [from, end) where `matches(position)`, or `end`; `marks(at)`
// has 0x80 in byte k exactly when position at + k matches. Eight words a step, then
// the word, then byte by byte in the tail: long runs without a match (erased flash, a
// BIOS area without a table) cost one test per sixty-four positions.
template <typename Marks, typename Matches>
IN_BOUNDS_BY_CONSTRUCTION
uint32_t FindFirst(uint32_t from, uint32_t end, Marks marks, Matches matches) {
    constexpr uint32_t kStep = 64;
    const uint32_t steps_end = end >= kStep ? end - kStep + 1 : 0;  // the last whole step's start, plus one
    uint32_t i = from;
    for (; i < steps_end; i += kStep)
        if (marks(i) | marks(i + 8) | marks(i + 16) | marks(i + 24) | marks(i + 32) | marks(i + 40) |
            marks(i + 48) | marks(i + 56))
            break;
    for (; i < end && end - i >= 8; i += 8)
        if (const uint64_t found = marks(i)) return i + uint32_t(__builtin_ctzll(found)) / 8;
    for (; i < end; ++i)
        if (matches(i)) return i;
    return end;
}

// The first position in [from, end) whose byte is `value`, or `end`.
IN_BOUNDS_BY_CONSTRUCTION
inline uint32_t FindByte(const uint8_t *data, uint32_t from, uint32_t end, uint8_t value) {
    const uint64_t repeated = 0x0101010101010101ull * value;
    return FindFirst(
        from, end,
        [&](uint32_t at) IN_BOUNDS_BY_CONSTRUCTION { return ZeroBytes(LoadWord(data + at) ^ repeated); },
        [&](uint32_t at) IN_BOUNDS_BY_CONSTRUCTION { return data[at] == value; });
}

// The first position p in [from, end) with data[p] == first and data[p + 1] == second,
// or `end`. The byte at `end` must be readable (the pair's second byte at the last
// position). A pair is rarer than a byte, so fewer steps stop short.
IN_BOUNDS_BY_CONSTRUCTION
inline uint32_t FindBytePair(const uint8_t *data, uint32_t from, uint32_t end, uint8_t first, uint8_t second) {
    const uint64_t repeated_first = 0x0101010101010101ull * first;
    const uint64_t repeated_second = 0x0101010101010101ull * second;
    return FindFirst(
        from, end,
        [&](uint32_t at) IN_BOUNDS_BY_CONSTRUCTION {
            return ZeroBytes(LoadWord(data + at) ^ repeated_first) &
                   ZeroBytes(LoadWord(data + at + 1) ^ repeated_second);
        },
        [&](uint32_t at) IN_BOUNDS_BY_CONSTRUCTION { return data[at] == first && data[at + 1] == second; });
}

// The last position p <= from, p = from - 8k, whose first sizeof(Word) bytes are `word`
// (as loaded), or -1; `from` + sizeof(Word) bytes must be readable. The word is the
// machine's (uintptr_t: four bytes tested a position on IA-32, eight on x86-64). Eight
// positions a step: a word is tested by arithmetic alone ((x - 1) & ~x has its top bit
// set exactly when x is zero), so a step costs one comparison where a position-by-
// position loop costs one a position.
template <typename Word>
IN_BOUNDS_BY_CONSTRUCTION
inline int64_t FindLastWord(const uint8_t *data, int64_t from, Word word) {
    constexpr unsigned kTop = sizeof(Word) * 8 - 1;
    const auto mark = [&](int64_t at) IN_BOUNDS_BY_CONSTRUCTION {
        Word x;
        __builtin_memcpy(&x, data + at, sizeof x);
        x ^= word;
        return (x - 1) & ~x;
    };
    int64_t p = from;
    for (; p >= 56; p -= 64)
        if ((mark(p) | mark(p - 8) | mark(p - 16) | mark(p - 24) | mark(p - 32) | mark(p - 40) |
             mark(p - 48) | mark(p - 56)) >> kTop)
            break;
    for (; p >= 0; p -= 8)
        if (mark(p) >> kTop) return p;
    return -1;
}

#endif
