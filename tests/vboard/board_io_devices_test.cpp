// The Super I/O chip, the hardware monitor and the PCH pads of the virtual board,
// driven through the platform library as a deliverable would drive them.
#include <gtest/gtest.h>

#include <string>

#include "vandu.h"
#include "support/fresh_board.h"
#include "vboard/board.h"
#include "vboard/devices/hw_monitor.h"
#include "vboard/devices/pch_gpio.h"
#include "vboard/devices/super_io.h"

using testsupport::Fresh;
using vboard::Board;
using vboard::Json;

namespace {

// Drives the board's port and memory devices as a caller would, with byte-wide port accesses and
// mapped pages, and compares the answers with the device models' own state, reached through
// Board::get(). Every test starts by calling Fresh, in some cases with a JSON override for the
// part under test. Ports 0x2E and 0x2F, like 0x295 and 0x296, form index and data pairs: the index
// written last decides which register the data port reaches, so the order of the Out calls
// matters. Time passes through the board clock's sleep.
void Out(uint16_t port, uint32_t value) { SetPortVal(port, value, 1); }
uint32_t In(uint16_t port) {
    uint32_t v = 0;
    GetPortVal(port, &v, 1);
    return v;
}

TEST(SuperIoChip, DataPortIsDeadUntilBothEntryKeys) {
    Fresh();
    // Planted directly in the model, so 0x42 comes back through the port only when both the device
    // select and the index have taken effect.
    vboard::Board::get().super_io().set_reg(0x0D, 0xF0, 0x42);
    Out(0x2E, 0x07);
    Out(0x2F, 0x0D);  // ignored: not in configuration mode
    EXPECT_EQ(In(0x2F), 0xFFu);
    Out(0x2E, 0x87);
    Out(0x2E, 0x55);  // a wrong second key starts over
    EXPECT_FALSE(vboard::Board::get().super_io().in_config());
    Out(0x2E, 0x87);
    Out(0x2E, 0x87);
    ASSERT_TRUE(vboard::Board::get().super_io().in_config());
    // Index 0x07 holds the device number; it must be written before index 0xF0, which each device
    // has for itself.
    Out(0x2E, 0x07);
    Out(0x2F, 0x0D);
    EXPECT_EQ(vboard::Board::get().super_io().selected(), 0x0D);
    Out(0x2E, 0xF0);
    EXPECT_EQ(In(0x2F), 0x42u);
    Out(0x2E, 0xAA);
    EXPECT_FALSE(vboard::Board::get().super_io().in_config());
    Out(0x2F, 0x99);
    EXPECT_EQ(vboard::Board::get().super_io().reg(0x0D, 0xF0), 0x42) << "writes after the exit key are lost";
    // Five data port accesses were made, but the three outside configuration mode leave no log
    // entry.
    EXPECT_EQ(vboard::Board::get().super_io().log.size(), 2u) << "the select write and the read";
}

TEST(SuperIoChip, RegisterFilesPerDeviceAndGlobalRegisters) {
    Fresh();
    Out(0x2E, 0x87);
    Out(0x2E, 0x87);
    // Both devices get a value at the same index 0xF0, so a register file shared between them
    // would lose 0x11 to 0x22.
    Out(0x2E, 0x07), Out(0x2F, 0x08), Out(0x2E, 0xF0), Out(0x2F, 0x11);
    Out(0x2E, 0x07), Out(0x2F, 0x09), Out(0x2E, 0xF0), Out(0x2F, 0x22);
    Out(0x2E, 0x20);
    EXPECT_EQ(In(0x2F), 0x86u) << "chip id, the same in every device";
    Out(0x2E, 0xAA);
    EXPECT_EQ(vboard::Board::get().super_io().reg(0x08, 0xF0), 0x11);
    EXPECT_EQ(vboard::Board::get().super_io().reg(0x09, 0xF0), 0x22);
}

TEST(SuperIoChip, PinsReadTheirInputLevelOrDriveTheirLatch) {
    Fresh(R"({"super_io": {"gpio_inputs": {"52": 1}}})");
    EXPECT_FALSE(vboard::Board::get().super_io().pin_is_output(52));
    EXPECT_EQ(vboard::Board::get().super_io().pin_level(52), 1);
    // The latch is set to 0 while the input level is 1, so bit 2 of the read shows which of the
    // two was used.
    vboard::Board::get().super_io().set_reg(0x09, 0xF5, 0x00);
    Out(0x2E, 0x87), Out(0x2E, 0x87), Out(0x2E, 0x07), Out(0x2F, 0x09), Out(0x2E, 0xF5);
    EXPECT_EQ(In(0x2F) & 0x04, 0x04u) << "an input reads its level, not the latch";
    // 0xFB clears only bit 2, the bit of pin 52; a clear direction bit makes the pin an output.
    Out(0x2E, 0xF4), Out(0x2F, 0xFB);  // pin 52 becomes an output at latch 0
    Out(0x2E, 0xF5);
    EXPECT_EQ(In(0x2F) & 0x04, 0u);
    EXPECT_EQ(vboard::Board::get().super_io().pin_level(52), 0);
    // The result -1 stays distinct from the real levels 0 and 1.
    EXPECT_EQ(vboard::Board::get().super_io().pin_level(18), -1);
}

TEST(SuperIoChip, WatchdogCountsDownOnceArmed) {
    Board &b = Fresh();
    // Bit 0x10 of register 0x30 has to be set for the count written below to run; the second half
    // of the test leaves it out.
    vboard::Board::get().super_io().set_reg(0x08, 0x30, 0x10);
    Out(0x2E, 0x87), Out(0x2E, 0x87), Out(0x2E, 0x07), Out(0x2F, 0x08), Out(0x2E, 0xF9), Out(0x2F, 3);
    EXPECT_TRUE(vboard::Board::get().super_io().watchdog_running());
    b.clock.sleep(1500);
    // After 1.5 of 3 seconds one whole second is gone, so 2 is read. Index 0xF9 is still selected
    // and needs no new write.
    EXPECT_EQ(In(0x2F), 2u) << "the count register reads the time left";
    b.clock.sleep(1500);
    EXPECT_TRUE(vboard::Board::get().super_io().watchdog_expired());
    EXPECT_EQ(vboard::Board::get().super_io().watchdog_count(), 0);
    EXPECT_NE(b.events.back().find("watchdog expired"), std::string::npos);

    // Without the enable bit the count just sits.
    Fresh();
    Out(0x2E, 0x87), Out(0x2E, 0x87), Out(0x2E, 0x07), Out(0x2F, 0x08), Out(0x2E, 0xF9), Out(0x2F, 3);
    // Ten seconds is well past the count of 3, so a running watchdog would have expired by now.
    Board::get().clock.sleep(10000);
    EXPECT_FALSE(vboard::Board::get().super_io().watchdog_expired());
    EXPECT_EQ(vboard::Board::get().super_io().watchdog_count(), 3);
}

TEST(SuperIoChip, AbsentChipFloatsHigh) {
    Fresh(R"({"super_io": {"absent": true}})");
    Out(0x2E, 0x87), Out(0x2E, 0x87), Out(0x2E, 0x20);
    // A present chip answers 0x86 at this index, so 0xFF shows that nothing drives the port.
    EXPECT_EQ(In(0x2F), 0xFFu);
    EXPECT_TRUE(vboard::Board::get().super_io().log.empty());
}

TEST(HwMonitorChip, BankSelectAndBankedRegisters) {
    Fresh(R"({"hw_monitor": {"bank_select": "0x90"}})");
    Out(0x295, 0x4E), Out(0x296, 0x98);
    // The low digit of the value written to 0x4E is the bank: 0x98 selects bank 8 and 0x91 bank 1.
    EXPECT_EQ(vboard::Board::get().hw_monitor().bank(), 8);
    Out(0x295, 0x1F), Out(0x296, 0x01);
    Out(0x295, 0x4E), Out(0x296, 0x91);
    Out(0x295, 0x1F);
    EXPECT_EQ(In(0x296), 0x00u) << "bank 1 has its own register 0x1F";
    Out(0x295, 0x4E);
    EXPECT_EQ(In(0x296), 0x91u) << "0x4E reads back whole, in any bank";
    EXPECT_EQ(vboard::Board::get().hw_monitor().reg(8, 0x1F), 0x01);
    // Only data port writes count, not index writes; each entry keeps the bank that was selected
    // when it was made.
    ASSERT_EQ(vboard::Board::get().hw_monitor().writes().size(), 3u);
    EXPECT_EQ(vboard::Board::get().hw_monitor().writes()[1].bank, 8);
}

TEST(HwMonitorChip, WindowReadingsSetByTestsAndDrifting) {
    Board &b = Fresh(R"({"hw_monitor": {"readings": {"0x71": 50},
        "drift": [{"reading": "0x71", "step": 2, "every_ms": 1000, "low": 48, "high": 54},
                  {"reading": "0x3C", "width": 2, "step": 100, "every_ms": 500, "low": 1000, "high": 2000}]}})");
    // A reading appears at port 0xA00 plus its number, so reading 0x71 is at 0xA71.
    EXPECT_EQ(In(0xA71), 50u);
    b.clock.sleep(1000);
    EXPECT_EQ(In(0xA71), 52u);
    b.clock.sleep(2000);
    EXPECT_EQ(In(0xA71), 52u) << "54, then back down";
    EXPECT_EQ(vboard::Board::get().hw_monitor().reading16(0x3C), 1900u) << "from 1500, six steps of 100: up to 2000, back to 1900";
    vboard::Board::get().hw_monitor().set_reading(0x71, 0x28);
    b.clock.sleep(5000);
    EXPECT_EQ(In(0xA71), 0x28u) << "a set reading stops its drift";
    EXPECT_EQ(In(0xAFF), 0u);
    // The five In calls are logged; reading16 and set_reading go to the model directly and leave
    // no entry.
    EXPECT_EQ(vboard::Board::get().hw_monitor().window_log.size(), 5u);
}

TEST(PchPads, RxFollowsInputOrDrivenOutput) {
    Board &b = Fresh(R"({"pch_gpio": {"pads": {"0x08000014": {"dw0": "0x44000200", "input": 1}}}})");
    const uint64_t at = vboard::PchGpio::address_of(0x08000014);
    ASSERT_EQ(at, 0xE06E0840u);
    uintptr_t handle = 0;
    uint8_t *page = static_cast<uint8_t *>(MapPhysToLin(0xE06E0000, 0x1000, &handle));
    ASSERT_NE(page, nullptr);
    // Offset 0x840 is the pad's address 0xE06E0840 less the mapped base 0xE06E0000.
    EXPECT_EQ(page[0x840] & 0x02, 0x02) << "input high";
    page[0x841] = 0x01;  // TX enabled, RX disabled
    page[0x840] = 0x00;  // drive low
    UnmapPhysicalMemory(handle, page);
    EXPECT_EQ(vboard::Board::get().pch_gpio().output_level(0x08000014), 0);
    EXPECT_EQ(vboard::Board::get().pch_gpio().dw0(0x08000014) & 0x303, 0x100u) << "RX follows the output";
    // The two byte stores fall in the same dword and are recorded as one write at the pad's
    // address.
    ASSERT_EQ(vboard::Board::get().pch_gpio().writes().size(), 1u);
    EXPECT_EQ(vboard::Board::get().pch_gpio().writes()[0].address, at);
    b.memory.clear_log();
    page = static_cast<uint8_t *>(MapPhysToLin(0xE06E0000, 0x1000, &handle));
    page[0x840] |= 0x02;  // RX state is read-only
    UnmapPhysicalMemory(handle, page);
    // The pad still drives low from the first mapping, so its RX bit stays 0 whatever is stored
    // there.
    EXPECT_EQ(vboard::Board::get().pch_gpio().dw0(0x08000014) & 0x02, 0u);
}

TEST(PchPads, DefaultSensePadsOfTheFanHeadersReadHigh) {
    Fresh();
    // 0x202 means RX state high with TX disabled; the clear bit 0x100 means RX is enabled.
    EXPECT_EQ(vboard::Board::get().pch_gpio().dw0(0x080B000D) & 0x303, 0x202u);
    EXPECT_EQ(vboard::Board::get().pch_gpio().dw0(0x08070011) & 0x303, 0x202u);
    // A pad without a known address gives 0.
    EXPECT_EQ(vboard::PchGpio::address_of(0x08140000), 0u);
}

}  // namespace
