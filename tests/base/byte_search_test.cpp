// The word-at-a-time byte search against a plain byte loop, at every alignment and
// length, with neighbours that trip a careless zero-byte test (0x80, 0xFF, value ± 1).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/byte_search.h"

namespace {

uint32_t Plain(const uint8_t *data, uint32_t from, uint32_t end, uint8_t value) {
    for (uint32_t i = from; i < end; ++i)
        if (data[i] == value) return i;
    return end;
}

TEST(FindByte, AgreesWithAByteLoopAtEveryPositionAndBound) {
    for (uint8_t value : {uint8_t(0x00), uint8_t(0x01), uint8_t('B'), uint8_t(0x7F),
                          uint8_t(0x80), uint8_t(0xFF)}) {
        for (uint8_t filler : {uint8_t(0x00), uint8_t(0x80), uint8_t(0xFF), uint8_t(value + 1),
                               uint8_t(value - 1)}) {
            if (filler == value) continue;
            std::vector<uint8_t> data(150, filler);
            for (int at = -1; at < int(data.size()); ++at) {
                if (at >= 0) data[at] = value;
                for (uint32_t from = 0; from <= 65; ++from)
                    for (uint32_t end = from; end <= data.size(); ++end)
                        ASSERT_EQ(FindByte(data.data(), from, end, value),
                                  Plain(data.data(), from, end, value))
                            << "value " << int(value) << " filler " << int(filler) << " at " << at
                            << " in [" << from << ", " << end << ")";
                if (at >= 0) data[at] = filler;
            }
        }
    }
}

TEST(FindByte, FindsTheFirstOfSeveralAndNothingAtTheEndBound) {
    const uint8_t data[] = {1, 2, 'R', 4, 5, 6, 7, 8, 9, 'R', 'R', 0, 0, 0, 0, 0, 'R'};
    EXPECT_EQ(FindByte(data, 0, sizeof data, 'R'), 2u);
    EXPECT_EQ(FindByte(data, 3, sizeof data, 'R'), 9u);
    EXPECT_EQ(FindByte(data, 11, 16, 'R'), 16u);  // the 'R' at 16 lies past the bound
}

}  // namespace
