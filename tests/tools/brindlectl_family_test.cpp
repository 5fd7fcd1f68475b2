// How brindlectl shows and parses "Lumen Overclocking", "Set Power Save C-state" and
// "BCLK Frequency": the view rules over descriptors as the module gives them, and
// the program itself on the default board.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "item_view.h"

using namespace brindlectl;

namespace {

uint32_t Word(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

const char *const kModes[] = {"Auto", "Manual", nullptr, "Profile", nullptr, "Memory EPP"};

ItemView Lumen() {
    static const char label[] = "Lumen Overclocking";
    ItemView v;
    v.d = HostDescriptor{0x09080000, Word(label), 0, 0, 0, 0, 6, Word(kModes), 0, 0};
    v.label = label;
    for (const char *o : kModes)
        v.options.push_back(o ? std::optional<std::string>(o) : std::nullopt);
    v.shape = Shape::Choice;
    return v;
}

ItemView PowerSave() {
    static const char label[] = "Set Power Save C-state";
    ItemView v;
    v.d = HostDescriptor{0x0B060055, Word(label), 0x08000000, 0, 0, 0, 0, 0, 0, 0};
    v.label = label;
    v.shape = Shape::Raw;
    return v;
}

ItemView Bclk() {
    static const char label[] = "BCLK Frequency";
    ItemView v;
    v.d = HostDescriptor{0x03010011, Word(label), 0x40000000, 6000, 0xFF009C40, 10, 49801, 0, 0, 0};
    v.label = label;
    v.shape = Shape::Range;
    return v;
}

std::string Shown(const ItemView &item, uint32_t value) {
    Reading r;
    r.s.value = value;
    return value_text(item, r);
}

struct Parse {
    const char *text;
    bool ok;
    uint32_t value;
};

void ExpectParses(const ItemView &item, const std::vector<Parse> &cases) {
    for (const Parse &c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t value = 0xEEEEEEEE;
        std::string error;
        EXPECT_EQ(parse_value(item, c.text, value, error), c.ok) << error;
        if (c.ok)
            EXPECT_EQ(value, c.value);
        else
            EXPECT_FALSE(error.empty());
    }
}

TEST(ProfileDisplay, LumenOffersOnlyItsLabelledChoicesButTakesAnyPositionAsANumber) {
    const ItemView item = Lumen();
    EXPECT_EQ(range_text(item), "0=Auto, 1=Manual, 3=Profile, 5=Memory EPP");
    ExpectParses(item, {{"Auto", true, 0},
                        {"manual", true, 1},
                        {"Profile", true, 3},
                        {"Memory EPP", true, 5},
                        {"2", true, 2},
                        {"4", true, 4},
                        {"0x5", true, 5},
                        {"6", false, 0},
                        {"", false, 0},
                        {"Overclock", false, 0},
                        {"-1", false, 0}});
    EXPECT_EQ(Shown(item, 3), "Profile");
    EXPECT_EQ(Shown(item, 2), "2 (no option)");
}

TEST(ProfileDisplay, PowerSaveIsAnOnOffSwitch) {
    const ItemView item = PowerSave();
    EXPECT_EQ(Shown(item, 0), "off");
    EXPECT_EQ(Shown(item, 1), "on");
    EXPECT_EQ(range_text(item), "off, on");
    ExpectParses(item, {{"on", true, 1}, {"OFF", true, 0}, {"1", true, 1}, {"7", true, 7},
                        {"0", true, 0}, {"yes", false, 0}, {"", false, 0}, {"-1", false, 0}});
}

TEST(ProfileDisplay, BclkInMegahertz) {
    const ItemView item = Bclk();
    EXPECT_EQ(Shown(item, 6000), "100.00 MHz");
    EXPECT_EQ(Shown(item, 0), "40.00 MHz");
    EXPECT_EQ(Shown(item, 6025), "100.25 MHz");
    EXPECT_EQ(Shown(item, 49800), "538.00 MHz");
    EXPECT_EQ(range_text(item), "40.00 MHz .. 538.00 MHz step 0.01 MHz");
    ExpectParses(item, {{"100 MHz", true, 6000},
                        {"100.25MHz", true, 6025},
                        {"40 mhz", true, 0},
                        {"538.00 MHz", true, 49800},
                        {"6000", true, 6000},       // a position, as for every range item
                        {"=100000", true, 6000},    // the actual value in kHz
                        {"100.255 MHz", false, 0},  // between two steps
                        {"39.99 MHz", false, 0},
                        {"538.01 MHz", false, 0},
                        {"1.2.3 MHz", false, 0},
                        {"MHz", false, 0}});
}

std::string RunBrindlectl(const std::string &args) {
    const std::string command = std::string(BRINDLECTL_PATH) + " --volatile " + args + " 2>&1";
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

TEST(ProfileDisplay, ProgramListsAndSetsTheProfileItems) {
    const std::string list = RunBrindlectl("list");
    // The list shows the labelled choices only, in position order, on the indented
    // line under the item; the block ends at the next item's id.
    const size_t lumen = list.find("\n09080000");
    ASSERT_NE(lumen, std::string::npos) << list;
    const std::string block = list.substr(lumen, list.find("\n09060001", lumen) - lumen);
    size_t at = 0;
    for (const char *choice : {"Auto,", "Manual,", "Profile,", "Memory EPP"}) {
        at = block.find(choice, at);
        ASSERT_NE(at, std::string::npos) << choice << " in\n" << block;
    }
    EXPECT_NE(block.find("\n                choices Auto, Manual, Profile, Memory EPP"), std::string::npos)
        << block;
    EXPECT_EQ(block.find(", ,"), std::string::npos) << "no empty choice: " << block;
    const size_t power = list.find("\n0B060055") + 1;
    ASSERT_NE(power, 0u) << list;
    const std::string line = list.substr(power, list.find("\n0B", power + 1) - power);
    EXPECT_NE(line.find(" off "), std::string::npos) << line;
    EXPECT_NE(line.find("\n                choices off, on"), std::string::npos) << line;

    const std::string set = RunBrindlectl("set \"Lumen Overclocking\" 4 --save");
    EXPECT_NE(set.find("to 4 (operation 1): 0x01 OK"), std::string::npos) << set;
    EXPECT_NE(set.find("now reads 4 (no option)"), std::string::npos) << set;
    const std::string on = RunBrindlectl("set \"Set Power Save C-state\" on --save");
    EXPECT_NE(on.find("now reads on"), std::string::npos) << on;
}

}  // namespace
