// Two boards in one process: each owns its devices, its firmware and its state
// folder, and the platform libraries answer from the one made active.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "kernel32.h"
#include "vandu.h"
#include "vboard/board.h"

using vboard::Board;
using vboard::Json;

namespace {

constexpr uint16_t kCmosIndex = 0x70, kCmosData = 0x71;
constexpr uint32_t kPlatformInfo = 0xCE;
constexpr uintptr_t kFlashWindow = 0xFF000000;
constexpr uint32_t kSector = 0x1000;
// 0xF00 sectors of 0x1000 bytes put the header at chip offset 0xF00000, which the window shows at
// 0xFFF00000.
constexpr uint32_t kVolumeSector = 0xF00;  // the boot block's volume header, "_FVH" at 40
constexpr uint32_t kVolumeSignatureAt = 40;

std::string temp_dir() {
    std::string tmpl = "/tmp/vboard-two-XXXXXX";
    // mkdtemp fills in the X characters in place, so it needs the string's own writable buffer.
    if (!mkdtemp(tmpl.data())) std::abort();
    return tmpl;
}

// Each read costs two port accesses, the index write and the data read. The access counts in the
// tests rely on that.
uint8_t cmos_read(uint8_t index) {
    SetPortVal(kCmosIndex, index, 1);
    uint32_t value = 0;
    GetPortVal(kCmosData, &value, 1);
    return static_cast<uint8_t>(value);
}

void cmos_write(uint8_t index, uint8_t value) {
    SetPortVal(kCmosIndex, index, 1);
    SetPortVal(kCmosData, value, 1);
}

// The first byte of the volume signature, as a mapping of the read-only window shows it.
uint8_t window_byte() {
    uintptr_t handle = 0;
    auto *p = static_cast<uint8_t *>(MapPhysToLin(kFlashWindow + kVolumeSector * kSector, kSector, &handle));
    // The 0 for a failed mapping differs from both values the tests expect, '_' and the erased
    // 0xFF.
    if (!p) return 0;
    // The byte is copied out before the unmapping, after which the pointer is no longer valid.
    const uint8_t byte = p[kVolumeSignatureAt];
    UnmapPhysicalMemory(handle, p);
    return byte;
}

// The maximum non-turbo ratio in MSR 0xCE bits 15:8.
unsigned non_turbo_ratio() {
    uint32_t v[2] = {};
    if (!Vandu_ReadMSR(kPlatformInfo, v)) return 0;
    // v[0] is the low half of the register, so bits 15:8 are its second byte. A failed read gives
    // 0, which neither profile uses.
    return (v[0] >> 8) & 0xFF;
}

struct TwoBoards : ::testing::Test {
    TwoBoards() {
        // The folder is set before the reset, so that the board starts on its own state. Neither
        // board is made active here: until a test does so, the driver calls reach the default
        // board.
        a.set_state_dir(dir_a);
        a.reset(Json::parse(R"({"cpu": {"max_non_turbo_ratio": 30}, "cmos": {"bytes": {"0x40": "0x11"}}})"));
        b.set_state_dir(dir_b);
        b.reset(Json::parse(R"({"cpu": {"max_non_turbo_ratio": 36}, "cmos": {"bytes": {"0x40": "0x22"}}})"));
    }
    ~TwoBoards() override {
        // rmdir removes only empty folders, so the boards' files have to go first.
        a.nv_erase_all();
        b.nv_erase_all();
        ::rmdir(dir_a.c_str());
        ::rmdir(dir_b.c_str());
    }
    // The folder names are declared ahead of the boards, so they exist before the boards do and
    // outlive them.
    std::string dir_a = temp_dir(), dir_b = temp_dir();
    Board a, b;
};

TEST_F(TwoBoards, TheDriverReachesTheActiveBoardOnly) {
    a.make_active();
    EXPECT_TRUE(a.active());
    EXPECT_FALSE(b.active());
    EXPECT_EQ(non_turbo_ratio(), 30u);
    EXPECT_EQ(cmos_read(0x40), 0x11);
    cmos_write(0x41, 0xA5);
    const size_t a_accesses = a.ports.log().size();

    b.make_active();
    EXPECT_EQ(&Board::get(), &b);
    EXPECT_EQ(non_turbo_ratio(), 36u);
    EXPECT_EQ(cmos_read(0x40), 0x22);
    EXPECT_EQ(cmos_read(0x41), 0x00) << "the other board's write stays on the other board";
    EXPECT_EQ(a.ports.log().size(), a_accesses) << "no access of this board reached the other";
    // Two CMOS reads of two accesses each. The MSR read goes through no port.
    EXPECT_EQ(b.ports.log().size(), 4u);

    a.make_active();
    EXPECT_EQ(cmos_read(0x41), 0xA5);
    // Counts the one data write made through the port, not the index writes or the byte the
    // profile preset.
    EXPECT_EQ(a.cmos().writes.size(), 1u);
    EXPECT_TRUE(b.cmos().writes.empty());
}

TEST_F(TwoBoards, FlashAndClockArePerBoard) {
    const uint8_t before = window_byte();  // the default board's image
    ASSERT_EQ(before, '_');
    // Erased flash reads as 0xFF, so this marks one chip while the default board is still the
    // active one.
    ASSERT_TRUE(a.flash().chip.erase(kVolumeSector * kSector, kSector));

    a.make_active();
    EXPECT_EQ(window_byte(), 0xFF);
    const uint32_t a_ticks = GetTickCount();
    Sleep(500);

    b.make_active();
    EXPECT_EQ(window_byte(), before) << "the other board's chip is its own";
    EXPECT_EQ(b.clock.slept(), 0u);
    // Exact equality can hold only if ticks follow the board's own clock. Real time passing, or
    // the other board's 500 ms sleep, would break it.
    EXPECT_EQ(GetTickCount(), a_ticks) << "each board keeps its own time";

    a.make_active();
    EXPECT_EQ(a.clock.slept(), 500u);
    EXPECT_EQ(window_byte(), 0xFF);
}

TEST_F(TwoBoards, EachKeepsItsStateInItsOwnFolder) {
    const uint32_t start = b.variables().read("Setup", 0x02);
    ASSERT_TRUE(a.variables().write("Setup", 0x02, 1, start + 1));
    cmos_write(0x42, 0x5A);  // the default board: neither of the two
    a.save_state();
    b.save_state();

    // The resets drop what is in memory, so a value that survives them has come from the folder.
    a.reset();
    b.reset();
    EXPECT_EQ(a.variables().read("Setup", 0x02), start + 1) << "read back from its folder";
    EXPECT_EQ(b.variables().read("Setup", 0x02), start);
    EXPECT_EQ(a.cmos().bytes[0x42], 0x00);
    EXPECT_EQ(b.cmos().bytes[0x42], 0x00);
}

TEST(BoardActivation, AnEndedActiveBoardLeavesTheDefaultBoardActive) {
    Board &fallback = Board::get();
    {
        Board other;
        other.make_active();
        EXPECT_EQ(&Board::get(), &other);
    }
    // The board that was active has been destroyed by now, so a stale pointer to it would show up
    // here.
    EXPECT_EQ(&Board::get(), &fallback);
    EXPECT_TRUE(fallback.active());
}

}  // namespace
