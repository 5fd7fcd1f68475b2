// The board's processor, driven through the platform library as a deliverable
// drives it: the mailbox protocol, the registers built from the profile, the
// switches and the AP data the firmware collects.
#include <gtest/gtest.h>

#include "vandu.h"
#include "support/fresh_board.h"
#include "vboard/board.h"
#include "vboard/devices/processor.h"
#include "vboard/firmware/variable_store.h"

using testsupport::Fresh;
using vboard::Board;
using vboard::Json;

namespace {

// Exercises the processor model through 64-bit register reads and writes, each carried as two
// 32-bit halves with the low one first. Register 0x150 is a mailbox: a command goes into the high
// half with bit 63 as its run bit, and later reads return that bit while busy, then a completion
// code in bits 32 to 39 and data in the low half. Other tests compare registers with the variable
// store, PCI space and memory, which must agree with the same profile.
uint64_t rd(uint32_t index) {
    uint32_t v[2] = {0, 0};
    EXPECT_EQ(Vandu_ReadMSR(index, v), 1u) << std::hex << index;
    return uint64_t(v[1]) << 32 | v[0];
}
// Uses the same half order as rd: 0x8000001A00000000 goes out as {0, 0x8000001A}.
void wr(uint32_t index, uint64_t value) {
    const uint32_t v[2] = {uint32_t(value), uint32_t(value >> 32)};
    Vandu_WriteMSR(index, v);
}

TEST(BoardProcessor, MailboxRunBitReadsBusyForTheSetPollsThenAnswers) {
    Fresh(R"({"cpu": {"mailbox": {"busy_polls": 3}, "avx": "0x3E5"}})");
    wr(0x150, 0x8000001A00000000ull);
    // Each read uses up one busy poll, so exactly three show the run bit and the fourth carries
    // the answer.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(rd(0x150) >> 63) << i;
    EXPECT_EQ(rd(0x150), 0x3E5ull) << "completion 0, the data out, run bit clear";
    ASSERT_EQ(vboard::Board::get().processor().commands().size(), 1u);
    wr(0x150, 0x0000001A00000000ull);
    EXPECT_EQ(vboard::Board::get().processor().commands().size(), 1u) << "no run bit, no command";
}

TEST(BoardProcessor, UnknownCommandsAndDomainsGetANonZeroCompletion) {
    Fresh(R"({"cpu": {"graphics": {"present": false}}})");
    // The lowest byte is the command and the next one the domain: 0x80000110 is command 0x10 for
    // domain 1, absent here because graphics is off.
    for (uint64_t command : {0x80000077ull, 0x80000110ull, 0x80000910ull, 0x80000301ull}) {
        wr(0x150, command << 32);
        EXPECT_NE((rd(0x150) >> 32) & 0xFF, 0u) << std::hex << command;
    }
    wr(0x150, 0x80000010ull << 32);
    EXPECT_EQ((rd(0x150) >> 32) & 0xFF, 0u) << "domain 0 is there";
}

TEST(BoardProcessor, ProfileFailuresAndStuckMailbox) {
    // The key "0x10/2" limits the failure to command 0x10 in domain 2, while "0x14" names a
    // command alone; the values are the completion codes.
    Fresh(R"({"cpu": {"mailbox": {"fail": {"0x10/2": 9, "0x14": 3}}}})");
    wr(0x150, 0x80000210ull << 32);
    EXPECT_EQ((rd(0x150) >> 32) & 0xFF, 9u);
    wr(0x150, 0x80000010ull << 32);
    EXPECT_EQ((rd(0x150) >> 32) & 0xFF, 0u) << "only domain 2 fails";
    wr(0x150, 0x80000014ull << 32);
    EXPECT_EQ((rd(0x150) >> 32) & 0xFF, 3u);

    Fresh(R"({"cpu": {"mailbox": {"stuck": true}}})");
    // The run bit is already set before any command is written, and the command sent afterwards is
    // not taken up.
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(rd(0x150) >> 63);
    wr(0x150, 0x80000010ull << 32);
    EXPECT_TRUE(vboard::Board::get().processor().commands().empty());
}

TEST(BoardProcessor, InterferenceChangesTheHalvesAfterTheGivenRead) {
    Fresh(R"({"cpu": {"mailbox": {"interference": "low"}}})");
    wr(0x150, 0x80000014ull << 32);
    // The initialisers run from left to right, so the names match the order of the reads; the
    // interference shows from the third one.
    const uint64_t first = rd(0x150), second = rd(0x150), third = rd(0x150);
    EXPECT_EQ(first, second);
    EXPECT_NE(uint32_t(second), uint32_t(third));
    EXPECT_EQ(second >> 32, third >> 32);
}

TEST(BoardProcessor, RegistersOfTheDefaultHybridPart) {
    Fresh();
    EXPECT_EQ((rd(0xCE) >> 8) & 0xFF, 30u);
    EXPECT_TRUE((rd(0xCE) >> 28) & 1) << "customised ratios offered";
    EXPECT_EQ((rd(0x194) >> 17) & 7, 7u);
    // Bit 38 works in reverse: it is set when turbo is off.
    EXPECT_FALSE((rd(0x1A0) >> 38) & 1);
    EXPECT_EQ(rd(0x1AD), 0x3737373737373939ull);
    EXPECT_EQ(rd(0x650), 0x2B2B2B2B2B2B2B2Bull);
    EXPECT_EQ(rd(0x620), 0x0831ull);
    // The AP data tells the same story.
    auto &store = vboard::Board::get().variables();
    const char *ap = "VARSTORE_OCMR_SETTINGS_AP_DATA_NAME";
    EXPECT_EQ(store.read(ap, 0), 8u);
    EXPECT_EQ(store.read(ap, 1), 16u);
    // Byte g of register 0x1AD must equal stored byte 2 + g: 0x39 for g = 0 and 1, 0x37 for g = 2
    // to 7.
    for (unsigned g = 0; g < 8; ++g) EXPECT_EQ(store.read(ap, 2 + g), (rd(0x1AD) >> (8 * g)) & 0xFF) << g;
    EXPECT_EQ(store.read(ap, 11), 22u);
}

TEST(BoardProcessor, SwitchesForReducedParts) {
    Board &b = Fresh(R"({"cpu": {"customized_ratio": false, "turbo": false,
                                 "graphics": {"present": false}, "e_cores": {"present": false},
                                 "ring": {"overclocking": false}}})");
    EXPECT_FALSE((rd(0xCE) >> 28) & 1);
    EXPECT_TRUE((rd(0x1A0) >> 38) & 1);
    EXPECT_EQ(rd(0x650), 0u);
    EXPECT_EQ(vboard::Board::get().variables().read("VARSTORE_OCMR_SETTINGS_AP_DATA_NAME", 1), 0u);
    // A vendor id of 0xFFFF is what PCI space returns when no device is there.
    EXPECT_EQ(b.pci.read32(2, 0, 0) & 0xFFFF, 0xFFFFu);
    EXPECT_FALSE(b.pci.read32(0, 0, 0x54) & 0x10);
    EXPECT_EQ(vboard::Board::get().processor().domain(1), nullptr);
    EXPECT_FALSE(vboard::Board::get().processor().domain(2)->ratio_oc);
    // Starts at 0 so that a read that stores nothing cannot pass for 0xFF.
    uint8_t limit = 0;
    b.memory.read(0xFEDC5994, &limit, 1);
    EXPECT_EQ(limit, 0xFF);
}

TEST(BoardProcessor, RawMsrInTheProfileOverridesTheModel) {
    Board &b = Fresh(R"({"msr": {"0xCE": "0x1234", "0x150": "0x55"}})");
    EXPECT_EQ(rd(0xCE), 0x1234ull);
    EXPECT_EQ(rd(0x150), 0x55ull) << "a pinned mailbox is a plain register";
    wr(0x150, 0x80000014ull << 32);
    EXPECT_TRUE(vboard::Board::get().processor().commands().empty());
    // The run bit stays set, since no mailbox acts on the pinned register to clear it.
    EXPECT_EQ(b.msrs.value(0x150), 0x8000001400000000ull);
}

}  // namespace
