// The bottom access layer driven against the virtual board: what reaches the ports,
// the memory map, the PCI window and the MSRs, and what comes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hw/igd.h"
#include "hw/msr.h"
#include "hw/pci_config.h"
#include "hw/phys_memory.h"
#include "hw/port_io.h"
#include "hw/timing.h"
#include "support/fresh_board.h"
#include "vboard/board.h"

using testsupport::Fresh;
using vboard::Board;
using vboard::Json;
using vboard::MapEvent;
using vboard::PortAccess;

namespace {

// The one page a single access must map and unmap.
void ExpectOnePageMapped(const Board &b, uint32_t address) {
    // Expects a log with exactly this access in it, so callers start from a fresh board or clear
    // the log before the access.
    const auto &log = b.memory.map_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, MapEvent::Map);
    // The mapping starts at the page, not at the address: 0x10FFF maps 0x10000.
    EXPECT_EQ(log[0].physical, address & ~0xFFFu);
    EXPECT_EQ(log[0].length, 0x1000u);
    EXPECT_EQ(log[1].kind, MapEvent::Unmap);
    // The unmap has to name the mapping made just before; the live count alone would not show a
    // mismatch.
    EXPECT_EQ(log[1].handle, log[0].handle);
    EXPECT_EQ(b.memory.live_mappings(), 0u);
}

// Evaluated by the compiler. The window starts at 0xC0000000, with the bus from bit 20, the device
// from bit 15, the function from bit 12 and the register below: device 2 lies at 0xC0010000,
// device 31 function 4 register 0x20 at 0xC00FC020.
static_assert(PciConfigAddress(0, 2, 0, 0) == 0xC0000000u + (2u << 15), "graphics vendor id");
static_assert(PciConfigAddress(0, 31, 4, 0x20) == 0xC0000000u + (31u << 15) + (4u << 12) + 0x20,
              "SMBus base register");
static_assert(PciConfigAddress(1, 0, 0, 0) == 0xC0100000u, "bus field");

// Installs a handler for ports 0x2E and 0x2F that ignores the width and returns 32 bits with the
// port in the low byte. What each read gives then shows how the access layer cuts the value.
TEST(Ports, ReadsAndWritesGoToThePortWithTheirWidth) {
    Board &b = Fresh();
    b.ports.map(0x2E, 2, {[](uint16_t port, unsigned) -> uint32_t { return 0xA1B2C300u | port; },
                          [](uint16_t, uint32_t, unsigned) {}});
    // Only the low byte of 0xA1B2C32E may come back from an 8-bit read.
    EXPECT_EQ(PortRead8(0x2E), 0x2Eu);
    EXPECT_EQ(PortRead32(0x2F), 0xA1B2C32Fu);
    // The value is wider than the access; the log must show a one-byte write of 0x34.
    PortWrite8(0x80, 0x1234);
    EXPECT_EQ(b.ports.log(), (std::vector<PortAccess>{{false, 0x2E, 1, 0x2E},
                                                       {false, 0x2F, 4, 0xA1B2C32F},
                                                       {true, 0x80, 1, 0x34}}));
}

// Writes a pattern at each address, checks the board's memory directly and reads it back through
// the access layer. Both accesses must leave exactly one map and one unmap in the log.
TEST(PhysicalMemory, EachAccessMapsAndUnmapsItsOnePage) {
    // The addresses include the first and the last byte of a page and a 4-byte access that ends on
    // the page's last byte, the furthest one that still fits.
    struct Case {
        uint32_t address;
        unsigned width;
    } cases[] = {{0x10000, 1}, {0x10FFF, 1}, {0x23456, 2}, {0x30FFC, 4}, {0x7FFFFFC, 4}};
    for (const Case &c : cases) {
        // A new board per case gives an empty log and zeroed memory, which the neighbour check
        // below depends on.
        Board &b = Fresh();
        // Cuts the pattern to the width: 0xEF, 0xCDEF or all of it. Width 4 is handled apart
        // because shifting a 32-bit value by 32 is undefined.
        const uint32_t pattern = 0x89ABCDEFu & (c.width == 4 ? 0xFFFFFFFFu : (1u << (8 * c.width)) - 1);
        if (c.width == 1) EXPECT_EQ(PhysWrite8(c.address, uint8_t(pattern)), 0u);
        if (c.width == 2) EXPECT_EQ(PhysWrite16(c.address, uint16_t(pattern)), 0u);
        if (c.width == 4) EXPECT_EQ(PhysWrite32(c.address, pattern), 0u);
        ExpectOnePageMapped(b, c.address);
        uint32_t stored = 0;
        ASSERT_TRUE(b.memory.read(c.address, &stored, c.width));
        EXPECT_EQ(stored, pattern) << std::hex << c.address;
        // Starts at 0xFF, so a read that failed to fill it would not pass for an unchanged zero
        // byte.
        uint8_t neighbour = 0xFF;
        if (c.address > 0) b.memory.read(c.address - 1, &neighbour, 1);
        EXPECT_EQ(neighbour, 0) << "only the access's own bytes change";

        // The write left its own pair in the log; without this the read would be counted together
        // with it.
        b.memory.clear_log();
        uint32_t back = 0;
        if (c.width == 1) {
            uint8_t v = 0;
            EXPECT_EQ(PhysRead8(c.address, &v), 0u);
            back = v;
        } else if (c.width == 2) {
            uint16_t v = 0;
            EXPECT_EQ(PhysRead16(c.address, &v), 0u);
            back = v;
        } else {
            EXPECT_EQ(PhysRead32(c.address, &back), 0u);
        }
        EXPECT_EQ(back, pattern);
        ExpectOnePageMapped(b, c.address);
    }
}

// Marks one page as unmappable and tries the six accesses on it. Each must return 0x80000002 and
// leave both its output and the memory as they were.
TEST(PhysicalMemory, AnUnmappablePageFailsAndLeavesTheOutput) {
    Board &b = Fresh(Json::parse(R"({"memory": {"unmappable": [["0x40000", "0x1000"]]}})"));
    // Goes straight to the board's memory and needs no mapping, so it works on the page that
    // cannot be mapped.
    b.memory.write32(0x40010, 0x11223344);
    uint8_t v8 = 0xA5;
    uint16_t v16 = 0xA5A5;
    uint32_t v32 = 0xA5A5A5A5;
    EXPECT_EQ(PhysRead8(0x40010, &v8), 0x80000002u);
    EXPECT_EQ(PhysRead16(0x40010, &v16), 0x80000002u);
    EXPECT_EQ(PhysRead32(0x40010, &v32), 0x80000002u);
    EXPECT_EQ(PhysWrite8(0x40010, 0), 0x80000002u);
    EXPECT_EQ(PhysWrite16(0x40010, 0), 0x80000002u);
    EXPECT_EQ(PhysWrite32(0x40010, 0), 0x80000002u);
    EXPECT_EQ(v8, 0xA5);
    EXPECT_EQ(v16, 0xA5A5);
    EXPECT_EQ(v32, 0xA5A5A5A5u);
    EXPECT_EQ(b.memory.read32(0x40010), 0x11223344u);
    // One entry per access, so a failed mapping is not tried again.
    ASSERT_EQ(b.memory.map_log().size(), 6u);
    for (const MapEvent &e : b.memory.map_log()) {
        EXPECT_EQ(e.kind, MapEvent::MapFailed);
        EXPECT_EQ(e.physical, 0x40000u);
    }
    EXPECT_EQ(b.memory.live_mappings(), 0u);
}

// An access maps a single page, so one that crosses into the next cannot be served: 4 bytes at
// 0x10FFE would reach 0x11001. The empty log shows that the refusal comes before the mapping.
TEST(PhysicalMemory, AnAccessRunningPastItsPageIsRefusedWithoutMapping) {
    Board &b = Fresh();
    uint32_t v32 = 0xA5A5A5A5;
    uint16_t v16 = 0xA5A5;
    EXPECT_EQ(PhysRead32(0x10FFE, &v32), 0x80000002u);
    EXPECT_EQ(PhysRead16(0x10FFF, &v16), 0x80000002u);
    EXPECT_EQ(PhysWrite32(0x10FFD, 0), 0x80000002u);
    EXPECT_EQ(v32, 0xA5A5A5A5u);
    EXPECT_EQ(v16, 0xA5A5);
    EXPECT_TRUE(b.memory.map_log().empty());
}

// Reads known registers of the virtual board at different widths and checks that the one mapping
// made is the page of that function.
TEST(PciConfig, RegistersAreReachedAtTheirWindowAddress) {
    struct Case {
        uint8_t dev, fn;
        uint16_t reg;
        unsigned width;
        uint32_t expected;
    } cases[] = {
        {2, 0, 0x00, 2, 0x8086},       // graphics vendor id
        {0, 0, 0x54, 4, 0x10},         // device enable
        {31, 4, 0x20, 4, 0xEFA1},      // SMBus I/O base
        {31, 4, 0x20, 1, 0xA1},
        {0, 0, 0x02, 2, 0xA700},
        {3, 0, 0x00, 4, 0xFFFFFFFF},   // absent function
    };
    // The absent function is not an error to the access layer: the read returns 0 for success and
    // the value is all ones, so a caller must look at the value to detect it.
    for (const Case &c : cases) {
        Board &b = Fresh();
        uint32_t value = 0;
        uint32_t result;
        if (c.width == 1) {
            uint8_t v = 0;
            result = PciRead8(0, c.dev, c.fn, c.reg, &v);
            value = v;
        } else if (c.width == 2) {
            uint16_t v = 0;
            result = PciRead16(0, c.dev, c.fn, c.reg, &v);
            value = v;
        } else {
            result = PciRead32(0, c.dev, c.fn, c.reg, &value);
        }
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(value, c.expected) << unsigned(c.dev) << "." << unsigned(c.fn) << " " << c.reg;
        // Recomputes the address by hand rather than with PciConfigAddress, so a mistake there
        // would not hide itself. The bus is 0 in each row.
        ExpectOnePageMapped(b, 0xC0000000u + (c.dev << 15) + (c.fn << 12) + c.reg);
    }
}

// Writes through the window and reads the registers back from the board's PCI model.
TEST(PciConfig, WritesOfEachWidthLandInTheFunctionsRegisters) {
    Board &b = Fresh();
    EXPECT_EQ(PciWrite32(0, 31, 4, 0x40, 0x12345678), 0u);
    // Checked right after the first write, while the log still holds only that access.
    ExpectOnePageMapped(b, 0xC00FC040);
    EXPECT_EQ(PciWrite16(0, 31, 4, 0x44, 0xBEEF), 0u);
    EXPECT_EQ(PciWrite8(0, 31, 4, 0x46, 0x5A), 0u);
    EXPECT_EQ(b.pci.read32(31, 4, 0x40), 0x12345678u);
    // The 16-bit write fills the lower half and the 8-bit write at 0x46 the third byte, so 0xBEEF
    // and 0x5A give 0x005ABEEF with the top byte still zero.
    EXPECT_EQ(b.pci.read32(31, 4, 0x44), 0x005ABEEFu);
}

// 0x100000 bytes cover the whole of bus 0, 32 devices with 8 functions of 4 KiB each, so each
// access below fails whichever device it names.
TEST(PciConfig, AnUnmappableWindowFailsAndLeavesTheOutput) {
    Board &b = Fresh(Json::parse(R"({"memory": {"unmappable": [["0xC0000000", "0x100000"]]}})"));
    uint32_t v = 0x5555;
    uint16_t w = 0x6666;
    EXPECT_EQ(PciRead32(0, 0, 0, 0x50, &v), 0x80000002u);
    EXPECT_EQ(PciRead16(0, 2, 0, 0, &w), 0x80000002u);
    EXPECT_EQ(PciWrite8(0, 0, 0, 0x50, 1), 0x80000002u);
    EXPECT_EQ(v, 0x5555u);
    EXPECT_EQ(w, 0x6666u);
    EXPECT_EQ(b.memory.live_mappings(), 0u);
}

// The halves of the test values differ, so a swap between them would show. The MSR calls return
// nonzero on success, the reverse of the memory and PCI calls, where 0 is success.
TEST(Msr, ValuesTravelLowHalfFirst) {
    Board &b = Fresh(Json::parse(R"({"msr": {"0x1A2": "0x1122334455667788"}})"));
    uint64_t v = 0;
    EXPECT_NE(MsrRead(0x1A2, &v), 0u);
    EXPECT_EQ(v, 0x1122334455667788ull);
    EXPECT_NE(MsrWrite(0x1A2, 0xCAFEF00D00000001ull), 0u);
    EXPECT_EQ(b.msrs.value(0x1A2), 0xCAFEF00D00000001ull);

    v = 0x0123456789ABCDEFull;
    // This MSR is not in the profile, so the read fails with 0 and must leave the variable alone.
    EXPECT_EQ(MsrRead(0x9999, &v), 0u) << "the driver's failure is passed on";
    EXPECT_EQ(v, 0x0123456789ABCDEFull);
    // The failed read is logged too: read, write, read, with the write at index 1.
    ASSERT_EQ(b.msrs.log().size(), 3u);
    EXPECT_TRUE(b.msrs.log()[1].write);
}

// The two register values to plant at 0x50 and 0x54 of device 0, and the answer expected for them.
struct IgdCase {
    uint32_t reg50, reg54;
    uint8_t expected;
};

TEST(Igd, EnabledOnlyWhenNotDisabledAndDeviceEnabled) {
    // The answer is 1 when bit 1 of the first value is clear and bit 4 of the second is set. 0x1C1
    // with 0x19 meets both and gives 1; 0xFFFFFFEF has all bits but bit 4 and gives 0.
    const IgdCase cases[] = {
        {0x0, 0x10, 1}, {0x2, 0x10, 0}, {0x2, 0xFFFFFFFF, 0}, {0x0, 0x0, 0},
        {0x0, 0xFFFFFFEF, 0}, {0xFFFFFFFD, 0x10, 1}, {0x1C1, 0x19, 1},
    };
    for (const IgdCase &c : cases) {
        Board &b = Fresh();
        b.pci.write32(0, 0, 0x50, c.reg50);
        b.pci.write32(0, 0, 0x54, c.reg54);
        // Neither 0 nor 1, so the result shows that the function stored an answer.
        IgdEnabled = 0x77;
        IsIgdEnabled(&IgdEnabled);
        EXPECT_EQ(IgdEnabled, c.expected) << std::hex << c.reg50 << " " << c.reg54;
        char l50[40], l54[40];
        std::snprintf(l50, sizeof l50, "Reg50 = 0x%X.\r\n", c.reg50);
        std::snprintf(l54, sizeof l54, "Reg54 = 0x%X.\r\n", c.reg54);
        // Both registers are traced in this order in each case, also when the first value alone
        // already rules graphics out.
        EXPECT_EQ(b.debug.lines(), (std::vector<std::string>{l50, l54}));
        EXPECT_EQ(b.memory.live_mappings(), 0u);
    }
}

// Makes the page of device 0 unmappable, so neither register can be read. The flag starts at 1 and
// must be cleared, not left alone.
TEST(Igd, UnreadableRegistersMeanNoGraphics) {
    Fresh(Json::parse(R"({"memory": {"unmappable": [["0xC0000000", "0x1000"]]}})"));
    IgdEnabled = 1;
    IsIgdEnabled(&IgdEnabled);
    EXPECT_EQ(IgdEnabled, 0);
}

// Three boards in turn: with graphics, with the device removed, and with the device's page
// unmappable.
TEST(Igd, VendorIdIsReadAndTraced) {
    Board &b = Fresh();
    uint16_t vendor = 0;
    GetIgdVendorId(&vendor);
    EXPECT_EQ(vendor, 0x8086);
    EXPECT_EQ(b.debug.lines(), std::vector<std::string>{"IGD Present = 0x8086.\r\n"});

    b.reset(Json::parse(R"({"pci": {"00:02.0": null}})"));
    vendor = 0;
    GetIgdVendorId(&vendor);
    EXPECT_EQ(vendor, 0xFFFF) << "an absent device reads all ones";

    // 0xC0010000 is the page of device 2, function 0, so this time the read itself fails instead
    // of returning all ones.
    b.reset(Json::parse(R"({"memory": {"unmappable": [["0xC0010000", "0x1000"]]}})"));
    vendor = 0;
    GetIgdVendorId(&vendor);
    EXPECT_EQ(vendor, 0) << "a failed read leaves the preset";
    EXPECT_EQ(b.debug.lines(), std::vector<std::string>{"IGD Present = 0x0.\r\n"});
}

// The virtual clock moves on by one step per reading, so the number of readings can be derived
// from the time that has passed. Starts close to 0xFFFFFFFF make the 32-bit tick count wrap during
// the wait.
TEST(BusyWait, LastsItsIntervalAndReturnsAtTheFirstTickPastIt) {
    struct Case {
        uint32_t start, step, ms;
    } cases[] = {
        {100000, 1, 0}, {100000, 1, 25}, {0xFFFFFFF0u, 1, 100}, {0xFFFFFFFFu, 7, 30},
        {0xFFFFFFFAu, 3, 5},
    };
    for (const Case &c : cases) {
        Board &b = Fresh(Json{{"clock", {{"start", c.start}, {"step", c.step}}}});
        BusyWaitMs(c.ms);
        // Ticks read: the start, then one per step until the count is past the interval.
        const uint64_t reads = 1 + (uint64_t(c.ms) / c.step + 1);
        // now() counts the time passed since the reset, not from the start value. For 30 ms in
        // steps of 7 there is 1 reading at the start and 30 / 7 + 1 = 5 more, so 6 readings and
        // 42.
        EXPECT_EQ(b.clock.now(), reads * c.step) << c.start << " " << c.ms;
        // The first reading takes a step of its own that is not part of the wait. Taking it off
        // leaves 35 in the example, past the 30 asked for.
        EXPECT_GT(b.clock.now() - c.step, uint64_t(c.ms)) << "the full interval passed";
        // The wait polls the tick count and must not give up the processor through a sleep.
        EXPECT_EQ(b.clock.sleep_calls(), 0u);
    }
}

}  // namespace
