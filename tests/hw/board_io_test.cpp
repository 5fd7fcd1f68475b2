// The Super I/O configuration cycles, the monitor's bank select, the Super I/O GPIO
// pins and the PCH pads, as the chips on the virtual board see them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hw/gpio_pad.h"
#include "hw/hw_monitor.h"
#include "hw/sio_gpio.h"
#include "hw/super_io.h"
#include "support/fresh_board.h"
#include "vboard/board.h"
#include "vboard/devices/hw_monitor.h"
#include "vboard/devices/pch_gpio.h"
#include "vboard/devices/super_io.h"

using testsupport::Fresh;
using vboard::Board;
using vboard::Json;
using vboard::PortAccess;

namespace {

// Builds an expected entry of the port log for a one-byte write; the leading true marks the
// direction. Whole bus sequences can then be compared in order with the log.
PortAccess W(uint16_t port, uint32_t value) { return {true, port, 1, value}; }
PortAccess R(uint16_t port, uint32_t value) { return {false, port, 1, value}; }

// The search resumes one character past the start of the last hit, so overlapping hits count too:
// "aa" occurs twice in "aaa".
unsigned Count(const std::string &text, const std::string &what) {
    unsigned n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(SuperIoPath, RegisterReadIsOneConfigurationCycle) {
    // Fresh comes before any register set-up, because the test prepares and inspects the same
    // board through both b and Board::get().
    Board &b = Fresh();
    vboard::Board::get().super_io().set_reg(0x0D, 0xF0, 0x5A);
    uint8_t value = 0;
    SioReadReg(0x0D, 0xF0, &value);
    EXPECT_EQ(value, 0x5A);
    // Writing 0x87 twice to the index port opens configuration mode, index 0x07 with data 0x0D
    // selects the logical device, index 0xF0 picks the register, and 0xAA closes the mode again.
    EXPECT_EQ(b.ports.log(), (std::vector<PortAccess>{W(0x2E, 0x87), W(0x2E, 0x87), W(0x2E, 0x07),
                                                       W(0x2F, 0x0D), W(0x2E, 0xF0), R(0x2F, 0x5A),
                                                       W(0x2E, 0xAA)}));
    // A chip left in configuration mode would go on taking index and data writes, so the closing
    // 0xAA is checked by its effect as well.
    EXPECT_FALSE(vboard::Board::get().super_io().in_config());
}

TEST(SuperIoPath, SetAndClearBitsInOneCycle) {
    Board &b = Fresh();
    vboard::Board::get().super_io().set_reg(0x0D, 0xE1, 0x81);
    // Bits already set must survive: 0x81 | 0x08 = 0x89. The clear below then gives 0x89 & ~0x81 =
    // 0x08.
    SioSetRegBits(0x0D, 0xE1, 0x08);
    EXPECT_EQ(vboard::Board::get().super_io().reg(0x0D, 0xE1), 0x89);
    SioClearRegBits(0x0D, 0xE1, 0x81);
    EXPECT_EQ(vboard::Board::get().super_io().reg(0x0D, 0xE1), 0x08);
    // Index 0xE1 appears once per call, so the read and the write back share one register
    // selection. Compare SioWriteRegBit below, which needs two cycles.
    EXPECT_EQ(b.ports.writes_to(0x2E), (std::vector<uint32_t>{0x87, 0x87, 0x07, 0xE1, 0xAA, 0x87,
                                                               0x87, 0x07, 0xE1, 0xAA}));
}

TEST(SuperIoPath, WriteRegBitBothWays) {
    // The rows set a clear bit, clear a set one, set a bit that is set already, and set bit 0
    // beside a neighbour. The third row still expects a write, so an unchanged value is not
    // skipped.
    struct Case {
        uint8_t before, bit, value, written;
    } cases[] = {{0x00, 3, 1, 0x08}, {0xFF, 3, 0, 0xF7}, {0x08, 3, 1, 0x08}, {0x80, 0, 1, 0x81}};
    for (const Case &c : cases) {
        // A new board per row keeps the log down to the accesses of a single call.
        Board &b = Fresh();
        vboard::Board::get().super_io().set_reg(0x0D, 0xF0, c.before);
        SioWriteRegBit(0x0D, 0xF0, c.bit, c.value);
        // Two cycles: the read, then the write of the whole register.
        EXPECT_EQ(b.ports.writes_to(0x2E), (std::vector<uint32_t>{0x87, 0x87, 0x07, 0xF0, 0xAA, 0x87,
                                                                   0x87, 0x07, 0xF0, 0xAA}));
        // Each cycle writes the device number 0x0D to the data port. The register read between
        // them is not a write and so is absent, which leaves the new value in last place.
        EXPECT_EQ(b.ports.writes_to(0x2F), (std::vector<uint32_t>{0x0D, 0x0D, c.written}));
        EXPECT_EQ(vboard::Board::get().super_io().reg(0x0D, 0xF0), c.written);
    }
}

TEST(HwMonitorPath, BankSelectKeepsTheHighNibble) {
    Board &b = Fresh(R"({"hw_monitor": {"bank_select": "0x80"}})");
    HwmSelectBank(0x0C);
    // The select register 0x4E is read, then indexed again before the write: (0x80 & 0xF0) | 0x0C
    // = 0x8C.
    EXPECT_EQ(b.ports.log(), (std::vector<PortAccess>{W(0x295, 0x4E), R(0x296, 0x80), W(0x295, 0x4E),
                                                       W(0x296, 0x8C)}));
    EXPECT_EQ(vboard::Board::get().hw_monitor().bank(), 0x0C);
    // Only the low nibble of the bank argument is used.
    HwmSelectBank(0x31);
    // The register held 0x8C, so its 8 stays and the 1 of 0x31 replaces the C. Had the 3 got
    // through, it would have turned up in the high nibble.
    EXPECT_EQ(b.ports.writes_to(0x296).back(), 0x81u);
}

TEST(HwMonitorPath, RegisterAccessSelectsTheBankEveryTime) {
    Board &b = Fresh(R"({"hw_monitor": {"bank_select": "0x50"}})");
    HwmWriteReg(8, 0x1D, 0x03);
    HwmWriteReg(8, 0x1E, 0x04);
    EXPECT_EQ(vboard::Board::get().hw_monitor().reg(8, 0x1D), 0x03);
    EXPECT_EQ(vboard::Board::get().hw_monitor().reg(8, 0x1E), 0x04);
    // Index 0x4E comes twice per access, for the read and the write of the bank select, followed
    // by the register's own index. The second access repeats this although bank 8 is already
    // selected, so no bank is remembered between calls.
    EXPECT_EQ(b.ports.writes_to(0x295), (std::vector<uint32_t>{0x4E, 0x4E, 0x1D, 0x4E, 0x4E, 0x1E}));
    // The bank byte 0x58 is the old high nibble 0x50 joined with bank 8.
    EXPECT_EQ(b.ports.writes_to(0x296), (std::vector<uint32_t>{0x58, 0x03, 0x58, 0x04}));
    uint8_t out = 0;
    // The value comes back twice, as the result and through the pointer, and both must agree.
    EXPECT_EQ(HwmReadReg(8, 0x1E, &out), 0x04);
    EXPECT_EQ(out, 0x04);
}

TEST(HwMonitorPath, WindowReadingsAreSinglePortReads) {
    Board &b = Fresh(R"({"hw_monitor": {"drift": []}})");
    vboard::Board::get().hw_monitor().set_reading16(0x3C, 0x05DC);
    EXPECT_EQ(HwmReadWindow16(0x3C), 0x05DC);
    // The offset is added to port 0xA00, and the high byte is at the lower port: 0x05 from 0xA3C
    // and 0xDC from 0xA3D make 0x05DC. Neither a bank nor an index is written first.
    EXPECT_EQ(b.ports.log(), (std::vector<PortAccess>{R(0xA3C, 0x05), R(0xA3D, 0xDC)}));
}

// Register writes of the chip, (device, register, value), in order.
std::vector<std::vector<int>> ChipWrites() {
    std::vector<std::vector<int>> out;
    // Register 0x07 is the device select that every cycle writes; dropping it leaves just the
    // writes that change a pin's set-up.
    for (const auto &w : vboard::Board::get().super_io().writes())
        if (w.reg != 0x07) out.push_back({w.ldn, w.reg, w.value});
    return out;
}

TEST(SioGpio, OutputPinFiftyTwo) {
    Board &b = Fresh();
    // The tens digit of the pin number is its group and the units digit its bit, so 52 is bit 2 of
    // group 5, with mask 0x04 and inverse 0xFB.
    OemLib::ConfigSioGpio(52, 0, 1);
    EXPECT_EQ(vboard::Board::get().super_io().reg(0x0F, 0xE4), 0xFB) << "bit 2 of device 0x0F register 0xE4 cleared";
    EXPECT_EQ(vboard::Board::get().super_io().reg(0x09, 0x30) & 0x08, 0x08);
    EXPECT_EQ(vboard::Board::get().super_io().reg(0x09, 0xF4), 0xFB) << "bit 2 of the direction register: output";
    EXPECT_EQ(vboard::Board::get().super_io().reg(0x09, 0xF5) & 0x04, 0x04);
    EXPECT_TRUE(vboard::Board::get().super_io().pin_is_output(52));
    EXPECT_EQ(vboard::Board::get().super_io().pin_level(52), 1);
    // The order matters as much as the values: the direction is written before the level.
    EXPECT_EQ(ChipWrites(), (std::vector<std::vector<int>>{
                                {0x0F, 0xE4, 0xFB}, {0x09, 0x30, 0x08}, {0x09, 0xF4, 0xFB}, {0x09, 0xF5, 0x04}}));
    const auto w = b.ports.writes_to(0x2E);
    // The logged values are narrowed to characters so that Count can search them. A cycle ends
    // with 0xAA, and four registers at two cycles each, one to read and one to write, make eight.
    EXPECT_EQ(Count(std::string(w.begin(), w.end()), "\xAA"), 8u)
        << "eight configuration cycles";
    EXPECT_NE(b.debug.text().find("OemLib::ConfigSioGpio, Pin = 52, InOut = 0, Level = 1.\r\n"),
              std::string::npos);
}

TEST(SioGpio, InputPinTwentySevenLeavesTheDataRegister) {
    Board &b = Fresh();
    // Starting from 0x00 makes the input bit visible when it is set, and 0x5A in the data register
    // would show any stray write.
    vboard::Board::get().super_io().set_reg(0x09, 0xE0, 0x00);
    vboard::Board::get().super_io().set_reg(0x09, 0xE1, 0x5A);
    OemLib::ConfigSioGpio(27, 1, 0);
    EXPECT_EQ(vboard::Board::get().super_io().reg(0x09, 0xE0), 0x80) << "bit 7 set: input";
    EXPECT_EQ(vboard::Board::get().super_io().reg(0x09, 0xE1), 0x5A);
    // Pin 27 is bit 7 of group 2, hence 0x7F and 0x80. The data register 0xE1 is missing from the
    // list, so the level argument has no effect on an input.
    EXPECT_EQ(ChipWrites(), (std::vector<std::vector<int>>{
                                {0x0F, 0xE1, 0x7F}, {0x09, 0x30, 0x01}, {0x09, 0xE0, 0x80}}));
    const auto w = b.ports.writes_to(0x2E);
    EXPECT_EQ(Count(std::string(w.begin(), w.end()), "\xAA"), 6u) << "six configuration cycles";
    EXPECT_FALSE(vboard::Board::get().super_io().pin_is_output(27));
}

TEST(SioGpio, ReadLevelOfAnInput) {
    Board &b = Fresh(R"({"super_io": {"gpio_inputs": {"13": 1}}})");
    EXPECT_EQ(OemLib::ReadSioGpioLevel(13), 1u);
    // Changing the input between two calls shows that the level is read from the chip anew.
    vboard::Board::get().super_io().set_input_level(13, false);
    EXPECT_EQ(OemLib::ReadSioGpioLevel(13), 0u);
    EXPECT_NE(b.debug.text().find("OemLib::ReadSioGpioLevel, Pin = 13.\r\n"), std::string::npos);
}

TEST(SioGpio, InvalidPinsAreRejectedWithoutPortAccess) {
    // Pins 8, 9 and 18 have a units digit over 7, while 100 and 255 fall into groups 10 and 25.
    // Either fault alone is enough for a refusal.
    for (uint8_t pin : {8, 9, 18, 100, 255}) {
        Board &b = Fresh();
        OemLib::ConfigSioGpio(pin, 0, 1);
        EXPECT_EQ(OemLib::ReadSioGpioLevel(pin), 0u);
        EXPECT_TRUE(b.ports.log().empty()) << int(pin);
        // Two messages are expected, one from the configuration call and one from the level read.
        EXPECT_EQ(Count(b.debug.text(), "Pin Number over 7 or Pin Group over 9.\r\n"), 2u) << int(pin);
    }
}

TEST(PchPads, AddressesOfTheBoardsPads) {
    // Bits 16 to 23 of the pad number are the group, which decides Pid. The address is 0xE0000000
    // + (Pid << 16) + Offset, so 0x6E and 0x840 give 0xE06E0840.
    struct Case {
        uint32_t pad, address;
        const char *trace;
    } cases[] = {
        {0x08000014, 0xE06E0840, "PchGpioPadToMmioAddress, GpioPad = 0x8000014, Pid = 0x6E, Offset = 0x840.\r\n"},
        {0x08110015, 0xE0690850, "PchGpioPadToMmioAddress, GpioPad = 0x8110015, Pid = 0x69, Offset = 0x850.\r\n"},
        {0x080B000D, 0xE06B0960, "PchGpioPadToMmioAddress, GpioPad = 0x80B000D, Pid = 0x6B, Offset = 0x960.\r\n"},
    };
    for (const Case &c : cases) {
        Board &b = Fresh();
        EXPECT_EQ(PchGpioPadToMmioAddress(c.pad), c.address);
        // The whole debug text is compared, so a second line of output would fail the test too.
        EXPECT_EQ(b.debug.text(), c.trace);
        EXPECT_EQ(vboard::PchGpio::address_of(c.pad), c.address) << "the board agrees";
    }
}

TEST(PchPads, GroupPastTheTableHasNoAddress) {
    Board &b = Fresh();
    // Zero stands for no address. The calls below must stop on it, or they would map physical
    // address 0 and change whatever is there.
    EXPECT_EQ(PchGpioPadToMmioAddress(0x08140001), 0u);
    PchGpioEnableOutput(0x08140001);
    PchGpioDisableOutput(0x08FF0001, 1);
    EXPECT_EQ(PchGpioGetRxState(0x08140001), 0u);
    EXPECT_TRUE(b.memory.map_log().empty()) << "nothing is mapped";
}

TEST(PchPads, ModeAfterDisableAndEnable) {
    Board &b = Fresh(R"({"pch_gpio": {"pads": {"0x08000013": {"dw0": "0x44000300", "input": 1}}}})");
    const uint32_t pad = 0x08000013;
    // The second argument goes into bit 0 of the pad's first register. It shows up in the mode
    // code as 0x11 rather than 0x10.
    PchGpioDisableOutput(pad, 1);
    EXPECT_EQ(PchGpioGetPadMode(pad), 0x11u);
    EXPECT_EQ(vboard::Board::get().pch_gpio().dw0(pad) & 0x301, 0x201u) << "TX disabled, RX enabled, TX state 1";
    EXPECT_EQ(PchGpioGetRxState(pad), 1u) << "RX follows the input";
    // The outside input stays low from here on, so the 1 read after the output is enabled can come
    // from nothing but the driven level.
    vboard::Board::get().pch_gpio().set_input_level(pad, false);
    EXPECT_EQ(PchGpioGetRxState(pad), 0u);

    PchGpioEnableOutput(pad);
    // This mode code does not show the state in bit 0, which is why the output level is checked
    // separately.
    EXPECT_EQ(PchGpioGetPadMode(pad), 0x01u);
    EXPECT_EQ(vboard::Board::get().pch_gpio().output_level(pad), 1) << "the TX state is kept";
    EXPECT_EQ(PchGpioGetRxState(pad), 1u) << "RX follows the driven output";
    PchGpioDisableOutput(pad, 0);
    EXPECT_EQ(PchGpioGetPadMode(pad), 0x10u);
    // Counted after all the calls, this catches any path that maps a page and returns without
    // unmapping it.
    EXPECT_EQ(b.memory.live_mappings(), 0u);
    // Every byte access maps its own page.
    for (const auto &e : b.memory.map_log())
        if (e.kind == vboard::MapEvent::Map) EXPECT_EQ(e.physical, 0xE06E0000u);
}

TEST(PchPads, EveryModeCode) {
    struct Case {
        // Bits 8 and 9 choose the code. Bit 0 matters when 0x200 alone is set (0x10 or 0x11), but
        // not when both are set: 0x300 and 0x301 both give 0x03.
        uint32_t dw0, mode;
    } cases[] = {{0x000, 0x00}, {0x100, 0x01}, {0x200, 0x10}, {0x201, 0x11}, {0x300, 0x03}, {0x301, 0x03}};
    for (const Case &c : cases) {
        Fresh();
        // The high bits are filled in so that the decoding has to mask them out.
        vboard::Board::get().pch_gpio().set_dw0(0x08000014, 0x44000000 | c.dw0);
        EXPECT_EQ(PchGpioGetPadMode(0x08000014), c.mode) << std::hex << c.dw0;
    }
}

}  // namespace
