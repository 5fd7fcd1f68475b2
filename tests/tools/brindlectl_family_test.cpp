// brindlectl's family table over the items as the module registers them: the real
// module loaded on the board, its descriptors read through the registry, a person's
// words parsed into the value word or the bytes the set callback would get. What is
// checked is what would be sent (and that nothing is sent while parsing), and the
// text and JSON a person and a script see.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "change.h"
#include "family.h"
#include "support/module_host.h"
#include "text.h"

using namespace brindlectl;

namespace {

// The board's registry as the tool sees it, counting the calls.
class CountingRegistry final : public tools::ItemRegistry {
public:
    // Forwarded without counting, like info(); the counters cover just the calls that read or
    // write an item's value.
    size_t size() const override { return board().registry.size(); }
    void info(size_t i, uint32_t d[10]) const override { board().registry.info(i, d); }
    // The interface's methods are const, so the counters below are mutable. The count goes up
    // before the call is passed on to the board.
    void get(size_t i, uint32_t s[8]) const override { ++gets, board().registry.get(i, s); }
    void set(size_t i, uint32_t s[8]) const override { ++sets, board().registry.set(i, s); }
    mutable unsigned gets = 0, sets = 0;

private:
    // The board is fetched anew on every call and never kept, so the wrapper holds no reference of
    // its own.
    static vboard::Board &board() { return vboard::Board::get(); }
};

// Holds the catalogue that the tests look items up in. A test calls Load() before Item() or
// Parse(), because both depend on what AfterLoad() fills in. GoogleTest builds a new fixture for
// every test, so the counters start at zero each time.
class Families : public testsupport::ModuleHost {
protected:
    void AfterLoad() override { catalogue_ = describe_all(registry_, 100000); }

    // An id that is not in the catalogue records a failure and yields an empty item, so the caller
    // never dereferences null. The empty item is static because a reference to it is returned.
    const ItemView &Item(uint32_t id) {
        const ItemView *item = catalogue_.by_id(id);
        EXPECT_NE(item, nullptr) << std::hex << id;
        static const ItemView none;
        return item ? *item : none;
    }

    // Parses `text` for the item; the board must see no access while it does.
    bool Parse(uint32_t id, const std::string &text, Change &change, std::string &error) {
        const ItemView &item = Item(id);
        // The reading is taken before the logs are cleared and the counters copied, so its own
        // board access is not charged to the parser.
        const Reading current = read_item(registry_, item);
        vboard::Board &b = vboard::Board::get();
        b.ports.clear_log();
        b.msrs.clear_log();
        b.smi.clear_log();
        // The debug stream is not cleared like the three logs above, so its length before and
        // after is compared instead.
        const size_t debug_lines = b.debug.lines().size();
        const unsigned gets = registry_.gets, sets = registry_.sets;
        const bool ok = parse_value(catalogue_, item, current, text, false, change, error);
        // These checks do not end the function on failure, so the caller still gets the parser's
        // answer and the message names the text that caused the access.
        EXPECT_EQ(registry_.gets, gets) << text;
        EXPECT_EQ(registry_.sets, sets) << text;
        EXPECT_TRUE(b.ports.log().empty()) << text;
        EXPECT_TRUE(b.msrs.log().empty()) << text;
        EXPECT_TRUE(b.smi.log().empty()) << text;
        EXPECT_EQ(b.debug.lines().size(), debug_lines) << text;
        return ok;
    }

    CountingRegistry registry_;
    Catalogue catalogue_;
};

// Positions count from the low end: ratio 50 is position 50 - 30 = 20, and the last position is 85
// - 30 = 55.
constexpr uint32_t kPerformanceRatio = 0x03060013;  // range 30 .. 85
// 1.350 V lies 350 mV above the minimum, and 350 / 5 gives position 70.
constexpr uint32_t kDramVoltage = 0x0302001B;       // 1.000 V .. 1.800 V, step 5 mV
// Position 0 is the most negative offset, so -50 mV is (635 - 50) / 5 = 117 and +25 mV is (635 +
// 25) / 5 = 132.
constexpr uint32_t kVrmCoreOffset = 0x03020027;     // -635 mV .. +635 mV, step 5 mV
constexpr uint32_t kFastBoot = 0x10080003;          // Disabled, Auto
// A dash is a position without a label. It still counts, which is why Memory EPP is position 5 and
// #4 can be sent although it has no name.
constexpr uint32_t kLumen = 0x09080000;             // Auto, Manual, -, Profile, -, Memory EPP
constexpr uint32_t kCpuFanSwitch = 0x04070010;      // off, on
constexpr uint32_t kPowerSave = 0x0B060055;
// In steps of 0.01 MHz from 40.00 MHz, 100 MHz is position 6000 and 100.25 MHz is position 6025.
constexpr uint32_t kBclk = 0x03010011;              // 40.00 MHz .. 538.00 MHz, step 0.01 MHz
constexpr uint32_t kAvxOffset = 0x03060F0A;         // 0 .. 30
constexpr uint32_t kNativeAspm = 0x0B070064;        // a bare number
constexpr uint32_t kCacheVoltage = 0x030D0028;      // offset, target, mode
constexpr uint32_t kSysLowSpeed = 0x040D007D;
constexpr uint32_t kMultiSource = 0x040D002B;
constexpr uint32_t kCpuTemperature = 0x06030012;    // a reading

// One row of the accepting test: the text goes through Parse(), then the single resulting call is
// compared with sent and the expected reading with wanted.
struct Accepted {
    uint32_t id;
    const char *text;
    const char *sent;    // the value word in decimal, or the bytes in hex
    const char *wanted;  // what the item should then read
};

TEST_F(Families, AValueInItsUnitsBecomesTheWordOrBytesTheItemTakes) {
    Load();
    // The byte strings show 32-bit words with the low byte first: the id 0x06030012 of the CPU
    // temperature appears as 12000306. In the multi-source row the header number 2 comes first,
    // then the sources, then FFFFFFFF after the last one.
    const Accepted cases[] = {
        {kPerformanceRatio, "50", "20", "50 (5000 MHz at 100 MHz)"},  // the ratio, not position 50
        {kPerformanceRatio, "#50", "50", "80 (8000 MHz at 100 MHz)"},  // the raw position
        {kPerformanceRatio, "5000MHz", "20", "50 (5000 MHz at 100 MHz)"},
        {kPerformanceRatio, "5000 mhz", "20", "50 (5000 MHz at 100 MHz)"},
        {kDramVoltage, "1350mV", "70", "1.350 V"},
        {kDramVoltage, "1.35V", "70", "1.350 V"},
        {kDramVoltage, "1350MV", "70", "1.350 V"},
        {kDramVoltage, "1350 mV", "70", "1.350 V"},
        {kDramVoltage, "#70", "70", "1.350 V"},
        {kVrmCoreOffset, "-50mV", "117", "-50 mV"},
        {kVrmCoreOffset, "+25mV", "132", "+25 mV"},
        {kFastBoot, "Disabled", "0", "Disabled"},
        {kFastBoot, "auto", "1", "Auto"},
        {kFastBoot, "dis", "0", "Disabled"},  // a unique beginning
        {kLumen, "man", "1", "Manual"},
        {kLumen, "Memory EPP", "5", "Memory EPP"},
        {kLumen, "#4", "4", "4 (no option)"},  // an unlabelled position
        {kCpuFanSwitch, "on", "1", "1 (on)"},
        {kCpuFanSwitch, "OFF", "0", "0 (off)"},
        {kPowerSave, "on", "1", "on"},
        {kBclk, "100MHz", "6000", "100.00 MHz"},
        {kBclk, "100.25 MHz", "6025", "100.25 MHz"},
        {kAvxOffset, "5", "5", "5"},
        {kNativeAspm, "1", "1", "1"},
        {kCacheVoltage, "offset=-50mV,target=1.2V,mode=override", "",
         "offset=-50 mV, target=1200 mV, mode=override"},
        {kCacheVoltage, "mode=override", "0200000001000000FFFFFFFF00000000",
         "offset=0 mV, target=none, mode=override"},
        {kSysLowSpeed, "switch=off,mode=pwm", "0001", ""},  // its reading is the sensed mode
        {kSysLowSpeed, "switch=on", "0101", ""},            // the mode it senses now
        {kMultiSource, "Chassis Fan 2=CPU,MotherBoard", "02000000" "12000306" "14000306" "FFFFFFFF",
         "Chassis Fan 1: none; Chassis Fan 2: CPU, MotherBoard"},
    };
    for (const Accepted &c : cases) {
        // Puts the item's name and the text into every failure message of the row, since all rows
        // share the same checks.
        SCOPED_TRACE(std::string(Item(c.id).name()) + " <- " + c.text);
        Change change;
        std::string error;
        ASSERT_TRUE(Parse(c.id, c.text, change, error)) << error;
        // Must hold before calls[0] is read; a text that parses may also yield no call at all, as
        // the multi-source test shows.
        ASSERT_EQ(change.calls.size(), 1u);
        const Request &call = change.calls[0];
        // An item takes either a value word or a buffer, and has_data tells which member of the
        // call is filled. A row with an empty sent and a buffer call leaves the bytes unchecked
        // and relies on wanted.
        if (!call.has_data)
            EXPECT_EQ(std::to_string(call.value), c.sent);
        else if (*c.sent)
            EXPECT_EQ(hex_bytes(call.data), c.sent);
        EXPECT_EQ(change.wanted, c.wanted);
    }
}

TEST_F(Families, SeveralHeadersOfTheMultiSourceSwitchAreOneCallEach) {
    Load();
    Change change;
    std::string error;
    // A header may be given by its label or by its number alone, and a source by its id or its
    // label; the semicolon separates headers.
    ASSERT_TRUE(Parse(kMultiSource, "Chassis Fan 1=0x06030015; 2=CPU", change, error)) << error;
    ASSERT_EQ(change.calls.size(), 2u);
    // The source given as 0x06030015 arrives low byte first as 15000306, behind header number 1.
    EXPECT_EQ(hex_bytes(change.calls[0].data), "01000000" "15000306" "FFFFFFFF");
    EXPECT_EQ(hex_bytes(change.calls[1].data), "02000000" "12000306" "FFFFFFFF");
    // The source typed as an id comes back under its label, so the expected reading does not
    // depend on how the source was spelled.
    EXPECT_EQ(change.wanted, "Chassis Fan 1: CPU Package; Chassis Fan 2: CPU");
    // "none" where nothing is stored asks for nothing.
    ASSERT_TRUE(Parse(kMultiSource, "Chassis Fan 1=none; Chassis Fan 2=none", change, error)) << error;
    // The same change held two calls from the parse above, so this also requires that a new parse
    // leaves none of the old calls behind.
    EXPECT_TRUE(change.calls.empty());
}

// A text that must be refused; says is a part of the error message, not the whole of it.
struct Refused {
    uint32_t id;
    const char *text;
    const char *says;
};

TEST_F(Families, RefusalsNameTheWordAndTheFormsAndSendNothing) {
    Load();
    // Several rows sit just past a limit: 5050 MHz is 50.5 times 100 MHz, 1.352 V is 352 mV above
    // the minimum and no multiple of 5, and #56 is one past the last ratio position.
    const Refused cases[] = {
        {kPerformanceRatio, "=50", "not a number; a ratio 30 .. 85 (50) or its frequency at 100 MHz (5000MHz)"},
        {kPerformanceRatio, "90", "out of range (ratio 30 .. 85)"},
        {kPerformanceRatio, "5050MHz", "not a whole multiple of the base clock 100 MHz"},
        {kPerformanceRatio, "#56", "out of range (positions 0 .. 55)"},
        {kDramVoltage, "1350", "a voltage needs its unit: 1200mV or 1.2V"},
        {kDramVoltage, "1.35", "a voltage needs its unit"},
        {kDramVoltage, "1.352V", "not on its grid (1.000 V .. 1.800 V, step 5 mV)"},
        {kDramVoltage, "2V", "out of range (1.000 V .. 1.800 V, step 5 mV)"},
        {kDramVoltage, "1,2V", "not a voltage"},
        {kVrmCoreOffset, "+640mV", "-635 mV .. +635 mV"},
        {kFastBoot, "Autp", "not one of its choices (Disabled, Auto); did you mean \"Auto\"?"},
        {kFastBoot, "Sometimes", "not one of its choices (Disabled, Auto)"},
        {kFastBoot, "#2", "out of range (positions 0 .. 1)"},
        {kLumen, "M", "it begins more than one choice"},
        {kCpuFanSwitch, "maybe", "on or off"},
        {kBclk, "100", "a frequency needs its unit: 40.00MHz"},
        {kBclk, "100.255 MHz", "not on its grid (40.00 MHz .. 538.00 MHz, step 0.01 MHz)"},
        {kBclk, "1.2.3 MHz", "not a frequency"},
        {kAvxOffset, "31", "out of range (0 .. 30)"},
        {kAvxOffset, "abc", "not a whole number (0 .. 30)"},
        {kCacheVoltage, "offset=abc", "offset needs a voltage with its unit: -50mV"},
        {kCacheVoltage, "offset=-50", "offset needs a voltage with its unit"},
        {kCacheVoltage, "offset=-2000mV", "offset is -999 .. 999 mV"},
        {kCacheVoltage, "speed=5", "expected offset=MV"},
        {kSysLowSpeed, "mode=dc", "name the switch"},
        {kMultiSource, "0=CPU", "takes no source list"},
        {kMultiSource, "1=Bogus", "source \"Bogus\" is not a temperature"},
        {kMultiSource, "1=CPU,MotherBoard,CPU Package,CPU", "one to three"},
        {kCpuTemperature, "50", "is read-only (a reading); nothing was sent"},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(std::string(Item(c.id).name()) + " <- " + c.text);
        Change change;
        std::string error;
        // A wrongly accepted text does not stop the loop, so one run reports every bad row.
        EXPECT_FALSE(Parse(c.id, c.text, change, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // The word, or for a read-only item the item, is named.
        EXPECT_NE(error.find(c.id == kCpuTemperature ? "\"CPU\" (06030012)" : c.text), std::string::npos) << error;
    }
}

// Every readable item's value as set takes it parses back to the same reading, with
// nothing sent to the board; every value's JSON carries its unit.
TEST_F(Families, EverySettingReadsBackAsItsOwnText) {
    Load();
    // Collects the family names met on the way, for the coverage check after the loop.
    std::set<std::string> seen;
    for (const ItemView &item : catalogue_.items) {
        SCOPED_TRACE(item.name());
        // Recorded before the settable check below, so families that only give readings are
        // counted too.
        seen.insert(item.family->name);
        const Reading r = read_item(registry_, item);
        const Json j = item_json(catalogue_, item, r);
        EXPECT_TRUE(j.contains("value")) << j;
        EXPECT_TRUE(j.contains("unit")) << j;
        EXPECT_FALSE(j["text"].get<std::string>().empty());
        // Items that cannot be set have no text to parse back; their JSON has been checked by now.
        if (!is_settable(item, r)) continue;
        // This is the text a person would type to get the present value, which need not be what is
        // displayed: a ratio is shown as "50 (5000 MHz at 100 MHz)" but can be set as 50.
        const std::string setting = item.family->setting(catalogue_, item, r);
        Change change;
        std::string error;
        ASSERT_TRUE(Parse(item.d.id, setting, change, error)) << setting << ": " << error;
        EXPECT_EQ(change.wanted, item.family->text(catalogue_, item, r)) << setting;
    }
    // Without this check the loop above would pass even if a family had no item on the board and
    // so was never tried.
    for (const char *family : {"sensor", "host-supplied temperature", "internal voltage list", "fan low-speed switch",
                               "fan multi-source switch", "ratio", "board voltage", "base clock", "on/off",
                               "choice", "switch", "range", "number"})
        EXPECT_EQ(seen.count(family), 1u) << family << " has no item on the default board";
}

TEST_F(Families, ReadingsComeInTheirUnits) {
    Load();
    struct Case {
        uint32_t id;
        const char *unit;
        // The power of ten that turns raw into value: with -3, a raw 1200 would be 1.2 V, and with
        // 0 the two are equal.
        int scale;
    } cases[] = {{kCpuTemperature, "\xC2\xB0" "C", -1}, {0x06040013, "rpm", 0}, {0x06020011, "V", -3}};
    for (const Case &c : cases) {
        const Json j = item_json(catalogue_, Item(c.id), read_item(registry_, Item(c.id)));
        EXPECT_EQ(j["unit"], c.unit) << j;
        EXPECT_EQ(j["scale"], c.scale) << j;
        // Compared as doubles with a small tolerance, because negative powers of ten such as 0.1
        // have no exact binary form.
        EXPECT_DOUBLE_EQ(j["value"].get<double>(), j["raw"].get<double>() * std::pow(10.0, c.scale)) << j;
    }
    const Json dram = item_json(catalogue_, Item(kDramVoltage), read_item(registry_, Item(kDramVoltage)));
    // A setting reports its value in the unit of its range and not as a position: 1200 mV is
    // position 40, from 1000 + 40 * 5.
    EXPECT_EQ(dram["value"], 1200);
    EXPECT_EQ(dram["unit"], "mV");
    EXPECT_EQ(dram["range"], Json::parse(R"({"minimum": 1000, "maximum": 1800, "step": 5, "unit": "mV"})"));
    const Json list = item_json(catalogue_, Item(kCacheVoltage), read_item(registry_, Item(kCacheVoltage)));
    // A target that is not set is null, which keeps it apart from a real zero such as the offset
    // beside it.
    EXPECT_EQ(list["value"], Json::parse(R"({"offset_mv": 0, "target_mv": null, "mode": "adaptive"})")) << list;
    const Json gpu = item_json(catalogue_, Item(0x0406002C), read_item(registry_, Item(0x0406002C)));
    // With nothing supplied by the host there is no value, so the JSON holds null and a note gives
    // the reason.
    EXPECT_TRUE(gpu["value"].is_null()) << gpu;
    EXPECT_NE(gpu["note"].get<std::string>().find("the host supplies this value"), std::string::npos) << gpu;
}

// A label a setting shares with a reading names the setting; a piece of several labels
// lists them all with their ids.
TEST_F(Families, ItemsAreFoundByWholeLabelsFirst) {
    Load();
    std::string error;
    std::vector<const ItemView *> also;
    // Two items carry this label. The setting is returned and the reading is put in also, so a
    // caller can mention it.
    const ItemView *dram = find_item(catalogue_.items, "DRAM Voltage", error, &also);
    ASSERT_NE(dram, nullptr) << error;
    EXPECT_EQ(dram->d.id, kDramVoltage);
    ASSERT_EQ(also.size(), 1u);
    EXPECT_EQ(also[0]->d.id, 0x06020064u);
    const ItemView *cpu = find_item(catalogue_.items, "CPU", error);
    ASSERT_NE(cpu, nullptr) << "the exact label wins over the labels it is part of";
    EXPECT_EQ(cpu->d.id, kCpuTemperature);
    // A piece that fits several labels finds nothing: the result is null and the choice is left to
    // the user, with the candidates in the error text.
    EXPECT_EQ(find_item(catalogue_.items, "Performance", error), nullptr);
    for (const char *id : {"03060013", "030600F9", "030600F0", "0B060001"})
        EXPECT_NE(error.find(id), std::string::npos) << id << " in " << error;
    // A misspelled label is not corrected silently; the nearest one is merely suggested.
    EXPECT_EQ(find_item(catalogue_.items, "Fast Bot", error), nullptr);
    EXPECT_NE(error.find("did you mean \"Fast Boot\""), std::string::npos) << error;
    // A piece of text that singles out one item is enough, whole label or not.
    const ItemView *aspm = find_item(catalogue_.items, "gen3", error);
    ASSERT_NE(aspm, nullptr) << error;
    EXPECT_EQ(aspm->d.id, 0x0B070068u);
}

}  // namespace
