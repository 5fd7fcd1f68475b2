// The word-at-a-time searches against plain byte loops, at every alignment and bound,
// with neighbours that trip a careless zero-byte test (0x80, 0xFF, value ± 1).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/byte_search.h"

namespace {

uint32_t PlainByte(const uint8_t *data, uint32_t from, uint32_t end, uint8_t value) {
    for (uint32_t i = from; i < end; ++i)
        if (data[i] == value) return i;
    return end;
}

uint32_t PlainPair(const uint8_t *data, uint32_t from, uint32_t end, uint8_t first, uint8_t second) {
    for (uint32_t i = from; i < end; ++i)
        if (data[i] == first && data[i + 1] == second) return i;
    return end;
}

const uint8_t kValues[] = {0x00, 0x01, 'B', 0x7F, 0x80, 0xFF};
// Starts on, just after and just before word and step boundaries.
const uint32_t kFroms[] = {0, 1, 7, 8, 9, 63, 64, 65};

std::vector<uint8_t> Fillers(uint8_t value) {
    std::vector<uint8_t> out;
    for (uint8_t f : {uint8_t(0x00), uint8_t(0x80), uint8_t(0xFF), uint8_t(value + 1), uint8_t(value - 1)})
        if (f != value) out.push_back(f);
    return out;
}

TEST(FindByte, AgreesWithAByteLoopAtEveryPositionAndBound) {
    for (uint8_t value : kValues)
        for (uint8_t filler : Fillers(value)) {
            std::vector<uint8_t> data(150, filler);
            for (int at = -1; at < int(data.size()); ++at) {
                if (at >= 0) data[at] = value;
                for (uint32_t from : kFroms)
                    for (uint32_t end = from; end <= data.size(); ++end)
                        ASSERT_EQ(FindByte(data.data(), from, end, value), PlainByte(data.data(), from, end, value))
                            << "value " << int(value) << " filler " << int(filler) << " at " << at << " in ["
                            << from << ", " << end << ")";
                if (at >= 0) data[at] = filler;
            }
        }
}

// A pair, its first byte alone, its second alone and the pair split across words, at
// every position: only the whole pair counts, the first of several wins.
TEST(FindBytePair, AgreesWithAByteLoopAtEveryPositionAndBound) {
    for (uint8_t first : kValues)
        for (uint8_t second : {uint8_t('S'), first})
            for (uint8_t filler : {uint8_t(0x80), uint8_t(first - 1)}) {
                if (filler == first || filler == second) continue;
                std::vector<uint8_t> data(151, filler);
                for (int at = -1; at + 1 < int(data.size()); ++at)
                    for (int shape = 0; shape < 3; ++shape) {
                        const std::vector<uint8_t> kept = data;
                        if (at >= 0) {
                            if (shape != 2) data[at] = first;
                            if (shape != 1) data[at + 1] = second;
                            data[(at * 7 + 3) % 150] = first;  // a lone first byte elsewhere
                        }
                        for (uint32_t from : kFroms)
                            for (uint32_t end = from; end < data.size(); ++end)
                                ASSERT_EQ(FindBytePair(data.data(), from, end, first, second),
                                          PlainPair(data.data(), from, end, first, second))
                                    << "pair " << int(first) << " " << int(second) << " filler " << int(filler)
                                    << " at " << at << " shape " << shape << " in [" << from << ", " << end << ")";
                        data = kept;
                    }
            }
}

TEST(FindByte, FindsTheFirstOfSeveralAndNothingAtTheEndBound) {
    const uint8_t data[] = {1, 2, 'R', 4, 5, 6, 7, 8, 9, 'R', 'R', 0, 0, 0, 0, 0, 'R'};
    EXPECT_EQ(FindByte(data, 0, sizeof data, 'R'), 2u);
    EXPECT_EQ(FindByte(data, 3, sizeof data, 'R'), 9u);
    EXPECT_EQ(FindByte(data, 11, 16, 'R'), 16u);  // the 'R' at 16 lies past the bound
    EXPECT_EQ(FindBytePair(data, 0, 16, 'R', 'R'), 9u);
    EXPECT_EQ(FindBytePair(data, 10, 16, 'R', 'R'), 16u);
}

}  // namespace
