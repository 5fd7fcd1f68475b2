// The board groups of libBrindle.so (fan control, hardware monitor, watchdog) as a host
// sees them, judged by what reaches the Super I/O, the monitor and the pads.
#include <string>
#include <vector>

#include "support/module_host.h"
#include "vboard/firmware/firmware_lock_holder.h"
#include "vboard/devices/hw_monitor.h"
#include "vboard/devices/pch_gpio.h"
#include "vboard/devices/super_io.h"
#include "vboard/firmware/variable_store.h"

using vboard::Board;
using vboard::Json;

namespace {

// Loads the module into a simulated board, calls its items by id as a host would, and checks the
// returned status words against device registers and access logs. The fixture empties those logs
// after the load, so a test that expects no access judges its own calls only, and it looks for
// leaked mappings and a leaked lock after each call. Tests prepare the board through a profile
// given to Load or by setting registers afterwards. The last part runs a table of items twice
// over, once with the lock held by the firmware and once with it free.
constexpr uint32_t kOk = 1, kFailed = 0, kUnsupported = 2, kNotSet = 0xFFFFFFFF;
// Ends a word list in both directions. It has the same bits as kNotSet, but that one is compared
// with a status and this one with list words.
constexpr uint32_t kEnd = 0xFFFFFFFF;

// The top byte of an id is its group, so 0x04060018 belongs to group 0x04 and the watchdog's
// 0x11060007 to group 0x11.
constexpr uint32_t kCpuFanMode = 0x04060018, kSysFanMode = 0x04070078, kAuxFanMode = 0x04070068;
constexpr uint32_t kSysSwitch = 0x040D007D, kAuxSwitch = 0x040D006D;
constexpr uint32_t kSioFanSource = 0x04060022, kMultiSource = 0x040D002B;
constexpr uint32_t kGpuTemperature = 0x0406002C;
constexpr uint32_t kWatchdog = 0x11060007;

using testsupport::Status;

// The board's device logs start empty after the load; after each host call nothing
// is mapped and the module does not hold the Global Lock.
class BoardItems : public testsupport::ModuleHost {
protected:
    void AfterLoad() override { ClearLogs(); }
    void AfterCall(uint32_t id) override {
        EXPECT_EQ(Board::get().memory.live_mappings(), 0u);
        // Bit 1 of the ACPI Global Lock word is its Owned bit. It says only that somebody holds
        // the lock, so a hold by the simulated firmware is ruled out through owns(); otherwise the
        // tests with a firmware hold would fail here.
        const bool module_owns = (vboard::Board::get().global_lock().word() & 2) && !vboard::Board::get().global_lock().owns();
        EXPECT_FALSE(module_owns) << "the module left the Global Lock taken after " << std::hex << id;
    }

    // The variable store's request list is not cleared here, so a test that reads it must not
    // assume that it starts empty.
    void ClearLogs() {
        Board &b = Board::get();
        b.ports.clear_log();
        vboard::Board::get().super_io().log.clear();
        vboard::Board::get().hw_monitor().log.clear();
        vboard::Board::get().hw_monitor().window_log.clear();
        vboard::Board::get().pch_gpio().log.clear();
        b.debug.reset(false);
    }

    uint8_t Reg(uint8_t bank, uint8_t reg) { return vboard::Board::get().hw_monitor().reg(bank, reg); }
};

// Keeps the registry's order, so comparing the result with a literal list catches a missing,
// extra, repeated or swapped item at once.
std::vector<uint32_t> RegisteredOfGroup(const Board &b, uint32_t group) {
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < b.registry.size(); ++i) {
        uint32_t d[10];
        b.registry.info(i, d);
        if (d[0] >> 24 == group) ids.push_back(d[0]);
    }
    return ids;
}

TEST_F(BoardItems, RegistrationOfTheThreeGroupsInTableOrder) {
    Board &b = Load();
    EXPECT_EQ(RegisteredOfGroup(b, 0x04),
              (std::vector<uint32_t>{0x040600A0, 0x04070010, 0x04070070, 0x04070060, kCpuFanMode,
                                     kSysFanMode, kAuxFanMode, kSysSwitch, kAuxSwitch, kSioFanSource,
                                     kMultiSource, kGpuTemperature}));
    EXPECT_EQ(RegisteredOfGroup(b, 0x06),
              (std::vector<uint32_t>{0x060600A0, 0x06030012, 0x06030015, 0x06030014, 0x06040013,
                                     0x06040023, 0x06040073, 0x06040083, 0x06020011, 0x06020061,
                                     0x06020062, 0x06020063, 0x06020064}));
    EXPECT_EQ(RegisteredOfGroup(b, 0x11), (std::vector<uint32_t>{0x110600A0, kWatchdog}));
    // A negative index means that the id is absent; none of these sixteen ids may be registered.
    for (uint32_t id = 0x04070080; id <= 0x0407008F; ++id) EXPECT_LT(b.registry.find(id), 0) << std::hex << id;
    // Group order: 0x04 before 0x06 before 0x11.
    EXPECT_LT(b.registry.find(kGpuTemperature), b.registry.find(0x060600A0));
    // The order inside each group is fixed by the comparisons above, so last item before first
    // item is enough to show that the groups do not interleave.
    EXPECT_LT(b.registry.find(0x06020064), b.registry.find(0x110600A0));
}

TEST_F(BoardItems, SensorDescriptors) {
    Board &b = Load();
    uint32_t d[10];
    b.registry.info(b.registry.find(0x06030015), d);
    // Descriptor words are 32 bits wide, so the name can be reached this way only if its address
    // fits in 32 bits.
    EXPECT_STREQ(reinterpret_cast<const char *>(uintptr_t(d[1])), "CPU Package");
    // The word 1451 is the number of values from 350 to 1800 with both ends counted: 1800 - 350 +
    // 1. The voltage below follows the same rule, 13200 - 10800 + 1 = 2401.
    EXPECT_EQ(std::vector<uint32_t>(d + 2, d + 10),
              (std::vector<uint32_t>{0x20000000, 1500, 350, 1, 1451, 0, 350, 1800}));
    b.registry.info(b.registry.find(0x06020061), d);
    EXPECT_EQ(std::vector<uint32_t>(d + 2, d + 10),
              (std::vector<uint32_t>{0x20000000, 0, 10800, 1, 2401, 0, 10800, 13200}));
}

// PWM-DC items from the control byte of "OrvaVeerFanSetupData" and the detect byte of
// "OrvaFanSetupFeatures".
struct ModeCase {
    uint8_t control, detect;
    // The two scales differ by one: a mode that the SYS and AUX1 items report as 1 or 2 is 0 or 1
    // for the CPU item.
    uint32_t sys, cpu;
};
class FanModes : public BoardItems, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FanModes, FromTheControlAndDetectBytes) {
    const ModeCase c = GetParam();
    Json p;
    // All three fans get the same bytes, so one case covers three items. The control bytes lie
    // 0x18 apart, one block per fan, while the detect bytes sit at 0, 1 and 3.
    p["variables"]["store"]["OrvaVeerFanSetupData"]["bytes"] = {{"0x00", c.control}, {"0x18", c.control}, {"0x30", c.control}};
    p["variables"]["store"]["OrvaFanSetupFeatures"]["bytes"] = {{"0x00", c.detect}, {"0x01", c.detect}, {"0x03", c.detect}};
    Load(p);
    Status s = Get(kSysFanMode);
    EXPECT_EQ(s.status(), kOk);
    EXPECT_EQ(s.value(), c.sys);
    EXPECT_EQ(Get(kAuxFanMode).value(), c.sys);
    s = Get(kCpuFanMode);
    EXPECT_EQ(s.status(), kOk);
    EXPECT_EQ(s.value(), c.cpu);
    // Each reads one byte of each variable, under the lock.
    const auto &r = vboard::Board::get().variables().requests;
    // The list can hold earlier requests, so only its last entry is examined; it comes from the
    // CPU get just above, whose offset is 0x00.
    ASSERT_GE(r.size(), 2u);
    EXPECT_TRUE(r[r.size() - 1].lock_held_by_os);
    EXPECT_EQ(r[r.size() - 1].offset, 0x00u);
    EXPECT_EQ(r[r.size() - 1].width, 1u);
}
// Control 0 leaves the choice to the detect byte: 1 gives SYS mode 1 and 0 gives mode 2. Control 1
// gives mode 1 although detect is 0, control 2 gives mode 2 although detect is 1, and control 7
// answers like 2.
INSTANTIATE_TEST_SUITE_P(Bytes, FanModes,
                         ::testing::Values(ModeCase{0, 1, 1, 0}, ModeCase{0, 0, 2, 1}, ModeCase{2, 1, 2, 1},
                                           ModeCase{1, 0, 1, 0}, ModeCase{7, 1, 2, 1}));

TEST_F(BoardItems, SioFanSourceFeedsTheTemperatureOfBankOne) {
    Board &b = Load();
    vboard::Board::get().hw_monitor().set_reg(1, 0x00, 0xE5);
    vboard::Board::get().hw_monitor().set_reg(1, 0x1F, 0x01);
    // The list holds pairs of fan and temperature. Fan 1 is served by bank 1, while fan 0 belongs
    // to the CPU header in bank 2 and is skipped with a warning, so its 50 goes nowhere.
    std::vector<uint32_t> words{1, 45, 0, 50, kEnd};
    Status s = Words(kSioFanSource, words, true);
    EXPECT_EQ(s.status(), kOk);
    EXPECT_EQ(Reg(0x0C, 0x2F), 45);
    // Only the low five bits select the source: 0xE5 keeps 0xE0 and takes 0x0B, which gives 0xEB.
    EXPECT_EQ(Reg(1, 0x00), 0xEB) << "source code 11, upper bits kept";
    EXPECT_EQ(Reg(1, 0x1F), 0x00) << "multi-source off";
    EXPECT_EQ(Reg(2, 0x00), 0x1C) << "the CPU header is left alone";
    EXPECT_NE(b.debug.text().find("Warning: Skip Fan 0 Bank = 0x2 (CPU Fan).\r\n"), std::string::npos);
    for (const auto &a : vboard::Board::get().hw_monitor().log) EXPECT_TRUE(a.lock_held_by_os);
    // Register 0x28 bit 4 is cleared around the bank accesses and set again.
    std::vector<uint8_t> gate;
    for (const auto &w : vboard::Board::get().super_io().writes())
        if (w.reg == 0x28) gate.push_back(w.value);
    // Exactly two writes are allowed: the skipped fan must not open and close the gate a second
    // time.
    EXPECT_EQ(gate, (std::vector<uint8_t>{0x00, 0x10}));
}

TEST_F(BoardItems, SioFanSourceWithAnOddListWritesNothing) {
    Board &b = Load();
    // Three words before the terminator cannot form pairs. The status is still kOk, so a host
    // learns of the refusal only from the debug text.
    std::vector<uint32_t> words{1, 45, 0, kEnd};
    EXPECT_EQ(Words(kSioFanSource, words, true).status(), kOk);
    EXPECT_TRUE(vboard::Board::get().hw_monitor().log.empty());
    EXPECT_TRUE(vboard::Board::get().super_io().log.empty());
    EXPECT_NE(b.debug.text().find("Error: Wrong input buffer size = 3.\r\n"), std::string::npos);
}

TEST_F(BoardItems, SioFanSourceStopsAtAFanPastTheHeaders) {
    Board &b = Load();
    // The bad fan comes first and a valid one second; empty logs therefore show that the rest of
    // the list is dropped too, not just the bad pair.
    std::vector<uint32_t> words{7, 45, 2, 50, kEnd};
    EXPECT_EQ(Words(kSioFanSource, words, true).status(), kOk);
    EXPECT_TRUE(vboard::Board::get().hw_monitor().log.empty()) << "no bank is touched";
    // Temperatures go to register 0x2E plus the fan number, as fan 1 used 0x2F above, so fan 7
    // would have landed in 0x35.
    EXPECT_EQ(Reg(0x0C, 0x35), 0);
    EXPECT_NE(b.debug.text().find("Error: Wrong Fan 7 Bank = 0xFF.\r\n"), std::string::npos);
}

TEST_F(BoardItems, MultiSourceProgramsBankEightAndKeepsTheList) {
    Load();
    // The first word is the fan and the rest are sensor ids. Fan 2 maps to bank 8, and more than
    // one id turns multi-source on.
    std::vector<uint32_t> words{2, 0x06030012, 0x06030014, kEnd};
    EXPECT_EQ(Words(kMultiSource, words, true).status(), kOk);
    EXPECT_EQ(Reg(8, 0x00) & 0x1F, 28);
    EXPECT_EQ(Reg(8, 0x1D) & 0x1F, 1);
    EXPECT_EQ(Reg(8, 0x1E) & 0x1F, 31);
    EXPECT_EQ(Reg(8, 0x1F) & 1, 1) << "multi-source on";
    for (const auto &a : vboard::Board::get().hw_monitor().log) EXPECT_TRUE(a.lock_held_by_os);

    // The fill pattern shows where the module stops writing.
    std::vector<uint32_t> out(16, 0xAAAAAAAA);
    Status s = Words(kMultiSource, out, false, 2);
    EXPECT_EQ(s.status(), kOk);
    // Two ids make 8 bytes: the terminator is written but not counted. An unknown fan such as 20
    // below reports 4 for the terminator alone, the same length as a list with one id, so a reader
    // has to check the first word.
    EXPECT_EQ(s.length(), 8u);
    EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.begin() + 4),
              (std::vector<uint32_t>{0x06030012, 0x06030014, kEnd, 0xAAAAAAAA}));
    std::vector<uint32_t> none(16, 0xAAAAAAAA);
    s = Words(kMultiSource, none, false, 20);
    EXPECT_EQ(s.length(), 4u);
    EXPECT_EQ(none[0], kEnd);
    EXPECT_EQ(none[1], 0xAAAAAAAAu);
}

TEST_F(BoardItems, MultiSourceSingleSourceAndFanZero) {
    Load();
    // Multi-source starts switched on, so the check below proves that a single id turns it off.
    vboard::Board::get().hw_monitor().set_reg(1, 0x1F, 0x01);
    std::vector<uint32_t> single{1, 0x06030015, kEnd};
    EXPECT_EQ(Words(kMultiSource, single, true).status(), kOk);
    EXPECT_EQ(Reg(1, 0x00) & 0x1F, 16);
    EXPECT_EQ(Reg(1, 0x1F) & 1, 0);
    // The call for fan 1 did reach the hardware, so the logs are emptied before fan 0 is tried.
    vboard::Board::get().hw_monitor().log.clear();
    vboard::Board::get().super_io().log.clear();
    std::vector<uint32_t> fan0{0, 0x06030012, 0x06030014, kEnd};
    EXPECT_EQ(Words(kMultiSource, fan0, true).status(), kOk);
    EXPECT_TRUE(vboard::Board::get().hw_monitor().log.empty());
    EXPECT_TRUE(vboard::Board::get().super_io().log.empty());
    std::vector<uint32_t> out(16, 0);
    Words(kMultiSource, out, false, 0);
    EXPECT_EQ(out[0], kEnd) << "nothing stored for fan 0";
}

TEST_F(BoardItems, MultiSourceFanPastTheHeadersKeepsItsListButTouchesNoHardware) {
    Load();
    // Storing the list and programming the chip are separate: fan 5 has no bank, yet its two ids
    // can be read back.
    std::vector<uint32_t> words{5, 0x06030012, 0x06030014, kEnd};
    EXPECT_EQ(Words(kMultiSource, words, true).status(), kOk);
    EXPECT_TRUE(vboard::Board::get().hw_monitor().log.empty());
    EXPECT_TRUE(vboard::Board::get().super_io().log.empty());
    std::vector<uint32_t> out(16, 0);
    EXPECT_EQ(Words(kMultiSource, out, false, 5).length(), 8u);
    EXPECT_EQ(out[1], 0x06030014u);
}

TEST_F(BoardItems, MoreThanSixteenSourcesStayInsideTheList) {
    Load();
    std::vector<uint32_t> first{1, 0x06030012, 0x06030014, kEnd};
    Words(kMultiSource, first, true);
    // The list of fan 2 sits right after fan 1's; 20 sources must not reach it.
    std::vector<uint32_t> two{2, 0x06030015, kEnd};
    Words(kMultiSource, two, true);
    std::vector<uint32_t> many{1};
    for (uint32_t i = 0; i < 20; ++i) many.push_back(0x06030030 + i);
    many.push_back(kEnd);
    EXPECT_EQ(Words(kMultiSource, many, true).status(), kOk);
    // Leaves room for sixteen ids and a terminator.
    std::vector<uint32_t> out(17, 0);
    Status s = Words(kMultiSource, out, false, 1);
    EXPECT_EQ(s.length(), 8u) << "a count of 20 is refused; the list keeps its two";
    EXPECT_EQ(out[0], 0x06030030u) << "slots below the old count take the new ids";
    EXPECT_EQ(out[1], 0x06030031u);
    std::vector<uint32_t> other(17, 0);
    // Had the twenty ids run on past fan 1's slots, some of them would show up here in place of
    // fan 2's single id.
    EXPECT_EQ(Words(kMultiSource, other, false, 2).length(), 4u);
    EXPECT_EQ(other[0], 0x06030015u);
    EXPECT_EQ(other[1], kEnd);
}

TEST_F(BoardItems, MultiSourceGetNeverWritesPastTheHostsBuffer) {
    Load();
    std::vector<uint32_t> words{2, 0x06030012, 0x06030014, kEnd};
    Words(kMultiSource, words, true);
    std::vector<uint32_t> buffer(4, 0xAAAAAAAA);
    Status s;
    s.value() = 2;
    // Two ids and the terminator need 12 bytes. The get must refuse as a whole, since the buffer
    // is expected to stay untouched rather than partly filled.
    s.length() = 8;  // room for two words; the list needs three
    s.data(buffer.data());
    Call(kMultiSource, s, false);
    EXPECT_EQ(s.status(), kFailed);
    EXPECT_EQ(buffer, (std::vector<uint32_t>(4, 0xAAAAAAAA)));
    // A generous length with no data pointer has to fail as well.
    Status null;
    null.value() = 2;
    null.length() = 64;
    Call(kMultiSource, null, false);
    EXPECT_EQ(null.status(), kFailed);
}

TEST_F(BoardItems, LowSpeedSwitchOffInPwmMode) {
    Load();
    vboard::Board::get().super_io().set_reg(0x0D, 0xE1, 0x09);
    // The first byte is the switch and the second the mode, where 1 means PWM. As a little-endian
    // word this pair is 0x0100, the form used in kLockCases.
    uint8_t bytes[2] = {0, 1};
    Status s;
    s.length() = 2;
    s.data(bytes);
    Call(kSysSwitch, s, true);
    EXPECT_EQ(s.status(), kOk);
    EXPECT_EQ(s.length(), 18u);
    // Bit 0 belongs to the SYS switch and bit 3 to AUX1, so 0x09 must become 0x08 and leave the
    // other header's bit alone.
    EXPECT_EQ(vboard::Board::get().super_io().reg(0x0D, 0xE1), 0x08) << "bit 0 cleared";
    EXPECT_TRUE(vboard::Board::get().super_io().pin_is_output(50));
    EXPECT_EQ(vboard::Board::get().super_io().pin_level(50), 1);
    EXPECT_FALSE(vboard::Board::get().super_io().pin_is_output(52));
}

TEST_F(BoardItems, LowSpeedSwitchesOnAndDcMode) {
    Load();
    vboard::Board::get().super_io().set_reg(0x0D, 0x2C, 0x88);
    uint8_t on[2] = {1, 0};
    Status s;
    s.length() = 2;
    s.data(on);
    Call(kAuxSwitch, s, true);
    EXPECT_EQ(s.status(), kOk);
    EXPECT_EQ(vboard::Board::get().super_io().reg(0x0D, 0xE1) & 0x08, 0x08);
    EXPECT_EQ(vboard::Board::get().super_io().reg(0x0D, 0x2C), 0x80) << "bit 3 of 0x2C cleared for the AUX1 header";
    uint8_t dc[2] = {0, 0};
    // A call can change the length, which ended at 18 in the PWM test, so each further call starts
    // from a new Status.
    s = Status();
    s.length() = 2;
    s.data(dc);
    Call(kAuxSwitch, s, true);
    // Switching off in DC mode drives both AUX1 pins low, unlike the PWM case above, where only
    // one SYS pin becomes an output and goes high.
    EXPECT_TRUE(vboard::Board::get().super_io().pin_is_output(26));
    EXPECT_EQ(vboard::Board::get().super_io().pin_level(26), 0);
    EXPECT_TRUE(vboard::Board::get().super_io().pin_is_output(27));
    EXPECT_EQ(vboard::Board::get().super_io().pin_level(27), 0);
    // A buffer too short for the two bytes is refused.
    s = Status();
    s.length() = 1;
    s.data(dc);
    vboard::Board::get().super_io().log.clear();
    Call(kAuxSwitch, s, true);
    EXPECT_EQ(s.status(), kFailed);
    EXPECT_TRUE(vboard::Board::get().super_io().log.empty());
}

TEST_F(BoardItems, LowSpeedSwitchReadsTheSensePad) {
    // The two pads get opposite levels, so an item that read the other one's pad would be caught.
    Load(R"({"pch_gpio": {"pads": {"0x080B000D": {"input": 0}, "0x08070011": {"input": 1}}}})");
    Status s = Get(kSysSwitch);
    EXPECT_EQ(s.status(), kOk);
    EXPECT_EQ(s.value(), 0u);
    s = Get(kAuxSwitch);
    EXPECT_EQ(s.value(), 1u);
}

// The get answers with the value the host last set, so it fails until there is one.
TEST_F(BoardItems, GpuTemperatureBeforeAndAfterASet) {
    Load();
    EXPECT_EQ(Get(kGpuTemperature).status(), kFailed);
    EXPECT_EQ(Set(kGpuTemperature, 55).status(), kOk);
    Status s = Get(kGpuTemperature);
    EXPECT_EQ(s.status(), kOk);
    EXPECT_EQ(s.value(), 55u);
}

// ---- sensors -----------------------------------------------------------------------

struct SensorCase {
    uint32_t id;
    uint8_t reg;
    // Stored in consecutive readings starting at reg, high byte first: 0x05 and 0xDC make a fan
    // speed of 0x05DC, or 1500.
    std::vector<uint8_t> bytes;
    uint32_t value;
};

TEST_F(BoardItems, SensorConversions) {
    // Temperatures are signed bytes times ten: 0x28 gives 400 and 0xF6, which is -10, gives -100.
    // Fan speeds below 165 read as 0, so 0x00A4 (164) gives 0 and 0x00A5 gives 165. Voltages scale
    // by a factor per item: 125 x 96 = 12000, 250 x 40 = 10000 and 75 x 16 = 1200. The core
    // voltage also has an offset, as a zero byte gives 9.
    const SensorCase cases[] = {
        {0x06030012, 0x71, {0x28}, 400},
        {0x06030012, 0x71, {0x00}, 0},
        {0x06030015, 0x52, {0xF6}, uint32_t(-100)},
        {0x06030014, 0x10, {0x80}, uint32_t(-1280)},
        {0x06030014, 0x10, {0xFF}, uint32_t(-10)},
        {0x06040013, 0x3C, {0x00, 0xA4}, 0},
        {0x06040023, 0x3E, {0x00, 0xA5}, 165},
        {0x06040073, 0x3A, {0x05, 0xDC}, 1500},
        {0x06040083, 0x40, {0xFF, 0xFF}, 65535},
        {0x06020061, 0x04, {0x7D}, 12000},
        {0x06020062, 0x01, {0xFA}, 10000},
        {0x06020011, 0x00, {0x64}, 888},
        {0x06020011, 0x00, {0x00}, 9},
        {0x06020063, 0x03, {0xCE}, 206 * 16},
        {0x06020064, 0x0A, {0x4B}, 1200},
    };
    Load(R"({"hw_monitor": {"drift": []}})");
    for (const SensorCase &c : cases) {
        for (size_t i = 0; i < c.bytes.size(); ++i) vboard::Board::get().hw_monitor().set_reading(uint8_t(c.reg + i), c.bytes[i]);
        vboard::Board::get().hw_monitor().window_log.clear();
        Status s = Get(c.id);
        EXPECT_EQ(s.status(), kOk);
        EXPECT_EQ(s.value(), c.value) << std::hex << c.id << " byte " << int(c.bytes[0]);
        // One access per byte, in ascending order, and no repeats. The assertion stops the test
        // before the loop could index past a shorter log.
        ASSERT_EQ(vboard::Board::get().hw_monitor().window_log.size(), c.bytes.size());
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            EXPECT_EQ(vboard::Board::get().hw_monitor().window_log[i].reading, c.reg + i);
            EXPECT_TRUE(vboard::Board::get().hw_monitor().window_log[i].lock_held_by_os);
        }
        EXPECT_EQ(Set(c.id, 5).status(), kUnsupported);
    }
}

struct MinimumCase {
    const char *offset;
    uint32_t id;
    uint8_t byte;
    uint32_t minimum;
};
class FanMinimum : public BoardItems, public ::testing::WithParamInterface<MinimumCase> {};

// The module is loaded once per process, so each case is its own test.
TEST_P(FanMinimum, FromTheFanVariable) {
    const MinimumCase c = GetParam();
    Json p;
    p["variables"]["store"]["OrvaVeerFanSetupData"]["bytes"][c.offset] = c.byte;
    Board &b = Load(p);
    uint32_t d[10];
    b.registry.info(b.registry.find(c.id), d);
    // Word 4 is the same descriptor word that holds 350 for the CPU Package sensor.
    EXPECT_EQ(d[4], c.minimum) << std::hex << c.id;
}
// The offsets are byte 7 of each 0x18-byte fan block: 0x07, 0x1F and 0x37. Byte 3 gives 400 and
// byte 9 gives 1000, a hundred for each step plus one more hundred, while 0 gives no minimum at
// all. Both CPU fans share one byte.
INSTANTIATE_TEST_SUITE_P(Bytes, FanMinimum,
                         ::testing::Values(MinimumCase{"0x07", 0x06040013, 3, 400},
                                           MinimumCase{"0x07", 0x06040023, 0, 0},
                                           MinimumCase{"0x1F", 0x06040073, 9, 1000},
                                           MinimumCase{"0x37", 0x06040083, 0, 0}));

// ---- watchdog ------------------------------------------------------------------------

TEST_F(BoardItems, WatchdogArmsAndCountsDown) {
    Board &b = Load();
    Status s = Set(kWatchdog, 5, 0);
    EXPECT_EQ(s.status(), kOk);
    EXPECT_EQ(vboard::Board::get().super_io().reg(0x08, 0xF9), 5);
    EXPECT_EQ(vboard::Board::get().super_io().reg(0x0D, 0xF0) & 0x18, 0x08);
    EXPECT_EQ(vboard::Board::get().super_io().reg(0x08, 0x30) & 0x10, 0x10);
    EXPECT_TRUE(vboard::Board::get().super_io().watchdog_running());
    // Time is the board's simulated clock in milliseconds: 5 loses 2 after 2000, and the remaining
    // 3 run out after another 3000.
    b.clock.sleep(2000);
    EXPECT_EQ(vboard::Board::get().super_io().watchdog_count(), 3);
    b.clock.sleep(3000);
    EXPECT_TRUE(vboard::Board::get().super_io().watchdog_expired());
}

TEST_F(BoardItems, WatchdogDisarmsWithALowByteOfZero) {
    Load();
    // Spare bits are preset so that the checks can tell a masked clear from a plain overwrite:
    // 0x1F loses bits 3 and 4 and becomes 0x07, and 0x11 loses bit 4 and becomes 0x01.
    vboard::Board::get().super_io().set_reg(0x0D, 0xF0, 0x1F);
    vboard::Board::get().super_io().set_reg(0x08, 0x30, 0x11);
    Set(kWatchdog, 7);
    // Only the low byte counts, so 0x100 disarms just as 0 would.
    Status s = Set(kWatchdog, 0x100);
    EXPECT_EQ(s.status(), kOk);
    EXPECT_EQ(vboard::Board::get().super_io().reg(0x0D, 0xF0), 0x07);
    EXPECT_EQ(vboard::Board::get().super_io().reg(0x08, 0x30), 0x01);
    EXPECT_EQ(vboard::Board::get().super_io().reg(0x08, 0xF9), 0);
    EXPECT_EQ(vboard::Board::get().super_io().writes().back().value, 0) << "0 written to 0xF9 last";
    EXPECT_FALSE(vboard::Board::get().super_io().watchdog_running());
}

TEST_F(BoardItems, WatchdogGetIsUnsupportedAndLeavesTheValue) {
    Load();
    Status s = Get(kWatchdog, 0x1234);
    EXPECT_EQ(s.status(), kUnsupported);
    EXPECT_EQ(s.value(), 0x1234u);
    EXPECT_TRUE(vboard::Board::get().super_io().log.empty());
}

// ---- the Global Lock --------------------------------------------------------------------

struct LockCase {
    const char *name;
    uint32_t id;
    bool set;
    std::vector<uint32_t> words;  // host buffer (empty: none)
    uint32_t value;
    // The multi-source sets are the only entries that expect kOk here: they report success even
    // though the held lock keeps them from the chip.
    uint32_t held_status;  // what the host sees while the firmware holds the lock
};

const LockCase kLockCases[] = {
    {"CPU fan PWM-DC", kCpuFanMode, false, {}, 0, kNotSet},
    {"SYS fan PWM-DC", kSysFanMode, false, {}, 0, kNotSet},
    {"AUX1 fan PWM-DC", kAuxFanMode, false, {}, 0, kNotSet},
    {"SYS switch off, PWM", kSysSwitch, true, {0x0100}, 0, kNotSet},
    {"SYS switch on", kSysSwitch, true, {0x0001}, 0, kNotSet},
    {"AUX1 switch off, DC", kAuxSwitch, true, {0x0000}, 0, kNotSet},
    {"SIO Fan Source", kSioFanSource, true, {1, 45, 2, 50, kEnd}, 0, kNotSet},
    {"SIO Fan Source, empty", kSioFanSource, true, {kEnd}, 0, kNotSet},
    {"Multi source, multi", kMultiSource, true, {2, 0x06030012, 0x06030014, kEnd}, 0, kOk},
    {"Multi source, single", kMultiSource, true, {1, 0x06030015, kEnd}, 0, kOk},
    {"GPU Temperature", kGpuTemperature, true, {}, 60, kNotSet},
    {"CPU", 0x06030012, false, {}, 0, kNotSet},
    {"CPU Package", 0x06030015, false, {}, 0, kNotSet},
    {"MotherBoard", 0x06030014, false, {}, 0, kNotSet},
    {"CPU Fan", 0x06040013, false, {}, 0, kNotSet},
    {"CPU OPT Fan", 0x06040023, false, {}, 0, kNotSet},
    {"Chassis Fan 1", 0x06040073, false, {}, 0, kNotSet},
    {"Chassis Fan 2", 0x06040083, false, {}, 0, kNotSet},
    {"CPU Core Voltage", 0x06020011, false, {}, 0, kNotSet},
    {"+12V", 0x06020061, false, {}, 0, kNotSet},
    {"+5V", 0x06020062, false, {}, 0, kNotSet},
    {"+3.3V", 0x06020063, false, {}, 0, kNotSet},
    {"DRAM Voltage", 0x06020064, false, {}, 0, kNotSet},
};

class LockedItems : public BoardItems, public ::testing::WithParamInterface<LockCase> {
protected:
    // The caller owns the buffer because the returned Status may still point into it. It is
    // refilled from the case on each run, so a second run starts from the same input.
    Status Run(const LockCase &c, std::vector<uint32_t> &buffer) {
        buffer = c.words;
        Status s;
        s.value() = c.value;
        s.operation() = 1;
        if (!buffer.empty()) {
            s.length() = static_cast<uint32_t>(buffer.size() * 4);
            s.data(buffer.data());
        }
        Call(c.id, s, c.set);
        return s;
    }
};

TEST_P(LockedItems, NothingWhileTheFirmwareHoldsTheLock) {
    const LockCase &c = GetParam();
    // The hold starts at 0 and names no end, so waiting does not help the module.
    Board &b = Load(R"({"global_lock": {"holds": [{"from": 0}]}})");
    std::vector<uint32_t> buffer;
    Status s = Run(c, buffer);
    EXPECT_EQ(s.status(), c.held_status);
    EXPECT_TRUE(vboard::Board::get().super_io().log.empty());
    EXPECT_TRUE(vboard::Board::get().hw_monitor().log.empty());
    EXPECT_TRUE(vboard::Board::get().hw_monitor().window_log.empty());
    // The raw port log is checked besides the device logs, so even selecting an index at 0x2E or
    // 0x295 counts as an access.
    for (const auto &a : b.ports.log())
        EXPECT_FALSE(a.port == 0x2E || a.port == 0x2F || a.port == 0x295 || a.port == 0x296 ||
                     (a.port >= 0xA00 && a.port <= 0xAFF))
            << std::hex << a.port;
}

TEST_P(LockedItems, TakesAndGivesBackTheLockOtherwise) {
    const LockCase &c = GetParam();
    Load();
    std::vector<uint32_t> buffer;
    Status s = Run(c, buffer);  // Call checks the lock is given back
    EXPECT_EQ(s.status(), kOk);
    // An item that never touches the monitor passes these loops with empty logs; the status is
    // then its only check here.
    for (const auto &a : vboard::Board::get().hw_monitor().log) EXPECT_TRUE(a.lock_held_by_os);
    for (const auto &a : vboard::Board::get().hw_monitor().window_log) EXPECT_TRUE(a.lock_held_by_os);
    // Second call, same answer: nothing was left behind.
    s = Run(c, buffer);
    EXPECT_EQ(s.status(), kOk);
}

INSTANTIATE_TEST_SUITE_P(EveryItem, LockedItems, ::testing::ValuesIn(kLockCases),
                         [](const ::testing::TestParamInfo<LockCase> &info) {
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name and needs each name to be unique, so "+3.3V" becomes "_3_3V".
                             // Two case names that differ only in punctuation would collide.
                             std::string n;
                             for (const char *p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

}  // namespace
