// brindlectl on the board items whose words need decoding: the board voltage rails in
// volts and millivolts, the fan low-speed switches and the fan multi-source switch by
// name. Judged by what the host sent (the value word or the buffer bytes), by what the
// module did with it (its debug stream) and by what the item reads back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/tool_run.h"

namespace {

using Json = nlohmann::json;

using Result = testsupport::ToolResult;

class BoardView : public testsupport::TempFolderTest {
protected:
    BoardView() : TempFolderTest("brindlectl-board") {}

    // Every call is a process of its own. The option goes ahead of the caller's words, and the
    // empty drop list passes the whole environment on.
    Result Run(const std::vector<std::string> &args) {
        std::vector<std::string> a = {"--volatile"};
        a.insert(a.end(), args.begin(), args.end());
        return testsupport::SpawnTool(BRINDLECTL_PATH, a, dir_, {});
    }

    // A set with --json and --trace: the answer parsed, the module's lines in `trace`.
    Json Set(const std::vector<std::string> &args, std::string &trace) {
        std::vector<std::string> a = {"--json", "--trace", "set"};
        a.insert(a.end(), args.begin(), args.end());
        const Result r = Run(a);
        EXPECT_EQ(r.rc, 0) << r.err;
        // The trace comes on the error stream and the answer on standard output, so the trace
        // lines cannot spoil the JSON.
        trace = r.err;
        // Output that is not JSON gives a discarded value, not an exception. Callers therefore
        // assert is_object() before they index the answer.
        return Json::parse(r.out, nullptr, false);
    }

};

bool Has(const std::string &text, const std::string &piece) {
    return text.find(piece) != std::string::npos;
}

// `line` as a whole line of the debug stream (its lines end in CR LF).
bool HasLine(const std::string &text, const std::string &line) {
    // A match inside a longer line does not end the search; it goes on one character further.
    // Looking for a line that ends in "0x5" passes over one that ends in "0x50", because the
    // character after the match is then a digit.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        const size_t end = at + line.size();
        if ((at == 0 || text[at - 1] == '\n') && (end == text.size() || text[end] == '\r' || text[end] == '\n'))
            return true;
    }
    return false;
}

// Each rail takes two lines of the listing: the label with its value, then the range.
TEST_F(BoardView, ListShowsTheRailsInVoltsWithTheirRanges) {
    const Result r = Run({"list", "--group", "cpu"});
    ASSERT_EQ(r.rc, 0) << r.err;
    struct Case {
        const char *label, *value, *range;
    } cases[] = {
        {"Actual VRM Core Voltage", "+0 mV", "range -635 mV .. +635 mV, step 5 mV"},
        {"DRAM Voltage", "1.200 V", "range 1.000 V .. 1.800 V, step 5 mV"},
        {"CPU Input Voltage", "1.800 V", "range 1.500 V .. 2.100 V, step 10 mV"},
        {"PLL Termination Voltage", "1.050 V", "range 0.800 V .. 1.800 V, step 10 mV"},
        {"PCH Core Voltage", "0.820 V", "range 0.820 V .. 0.920 V, step 100 mV"},
        {"CPU 1.8V Small Rail", "1.800 V", "range 1.800 V .. 1.900 V, step 100 mV"},
    };
    std::istringstream in(r.out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    for (const Case &c : cases) {
        size_t i = 0;
        while (i < lines.size() && !Has(lines[i], std::string("  ") + c.label + " ")) ++i;
        // This covers both a label that was not found, where i equals the line count, and a label
        // on the last line with no range line after it.
        ASSERT_LT(i + 1, lines.size()) << c.label << "\n" << r.out;
        EXPECT_TRUE(Has(lines[i], std::string(" ") + c.value + " ")) << lines[i];
        EXPECT_TRUE(Has(lines[i + 1], c.range)) << lines[i + 1];
    }
    EXPECT_FALSE(Has(r.out, "16777216")) << r.out;
}

TEST_F(BoardView, RailSettingsInVoltsOrMillivoltsReachTheRegulator) {
    // DRAM: 1.000 V at position 0 in 5 mV steps; the regulator holds the signed
    // distance from 1.200 V (position 40).
    struct Case {
        const char *text;
        // Steps above the minimum: 1350 mV is (1350 - 1000) / 5 = 70.
        unsigned position;
        // The distance from position 40 in hex, with bit 7 as the sign and the rest as the
        // magnitude. Position 70 gives +30, which is 1E; position 35 gives -5, which is 85;
        // position 0 gives -40, which is A8.
        const char *code;  // what the item writes to the regulator register
        const char *after;
    } cases[] = {
        {"1350mV", 70, "nVolIndex = 1E", "1.350 V"},
        {"1.35V", 70, "nVolIndex = 1E", "1.350 V"},
        {"1175 mV", 35, "nVolIndex = 85", "1.175 V"},
        {"1.8 V", 160, "nVolIndex = 78", "1.800 V"},
        {"1000mV", 0, "nVolIndex = A8", "1.000 V"},
    };
    for (const Case &c : cases) {
        std::string trace;
        const Json j = Set({"DRAM Voltage", c.text, "--apply"}, trace);
        ASSERT_TRUE(j.is_object()) << c.text;
        EXPECT_EQ(j["id"], "0x0302001B") << "the setting, not the reading of the same label";
        EXPECT_EQ(j["calls"][0]["value"], c.position) << c.text;
        EXPECT_TRUE(Has(trace, c.code)) << c.text << "\n" << trace;
        EXPECT_EQ(j["after"]["text"], c.after) << c.text;
        EXPECT_EQ(j["now"]["check"], "same") << c.text;
        // The reading turned back from the position: 1000 + 5 * 70 = 1350.
        EXPECT_EQ(j["after"]["value"], 1000 + 5 * c.position) << c.text;
        EXPECT_EQ(j["after"]["unit"], "mV");
    }
}

// The range -635 to +635 mV in 5 mV steps puts zero at position 127, so -50 mV is (-50 + 635) / 5
// = 117. Unlike the DRAM rail, the traced code is the step count as a two's complement byte: -10
// is 0xF6 and -127 is 0x81.
TEST_F(BoardView, OffsetRailsTakeASignedOffset) {
    struct Case {
        const char *text;
        unsigned position;
        const char *code;
        const char *after;
    } cases[] = {
        {"-50mV", 117, "mevoC2+ nVolIndex  : 0xF6", "-50 mV"},
        {"+25 mV", 132, "mevoC2+ nVolIndex  : 0x5", "+25 mV"},
        {"0mV", 127, "mevoC2+ nVolIndex  : 0x0", "+0 mV"},
        {"-635mV", 0, "mevoC2+ nVolIndex  : 0x81", "-635 mV"},
    };
    for (const Case &c : cases) {
        std::string trace;
        const Json j = Set({"Actual VRM Core Voltage", c.text, "--apply"}, trace);
        ASSERT_TRUE(j.is_object()) << c.text;
        EXPECT_EQ(j["calls"][0]["value"], c.position) << c.text;
        // The whole line is compared because the short codes 0x0 and 0x5 could also be the start
        // of a longer number.
        EXPECT_TRUE(HasLine(trace, c.code)) << c.text << "\n" << trace;
        EXPECT_EQ(j["after"]["text"], c.after) << c.text;
        EXPECT_EQ(j["after"]["range"]["minimum"], -635);
    }
}

// The inputs cover a value between two steps (1.352V), values outside the range (1805mV, 995mV,
// 2V), malformed numbers (1,2V and a bare mV) and numbers without a unit.
TEST_F(BoardView, OffGridOrOutOfRangeVoltagesAreRefusedBeforeTheItemIsCalled) {
    for (const char *bad : {"1.352V", "1805mV", "995mV", "2V", "1,2V", "mV", "1350", "1.35"}) {
        const Result r = Run({"--trace", "set", "DRAM Voltage", bad, "--apply"});
        EXPECT_EQ(r.rc, 2) << bad;
        // Either message will do, as the range and the missing unit are reported in different
        // words.
        EXPECT_TRUE(Has(r.err, "1.000 V .. 1.800 V, step 5 mV") || Has(r.err, "a voltage needs its unit: 1200mV or 1.2V"))
            << r.err;
        // With --trace on, a call of the item would leave this text on the error stream; its
        // absence shows that the refusal came first.
        EXPECT_FALSE(Has(r.err, "C_MISC_VOLTAGE::SetItem")) << bad;
    }
    // One step above the highest offset, +635 mV.
    const Result r = Run({"set", "Actual VRM Core Voltage", "+640mV", "--apply"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_TRUE(Has(r.err, "-635 mV .. +635 mV")) << r.err;
}

TEST_F(BoardView, LowSpeedSwitchReadsItsModeAndTakesSwitchAndMode) {
    Result r = Run({"get", "SYS Fan Low Speed Control Switch"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(Has(r.out, "value     mode PWM")) << r.out;
    EXPECT_FALSE(Has(r.out, "4096")) << r.out;

    struct Case {
        const char *text, *sent, *trace;
    } cases[] = {
        // Off in PWM: pin 50 drives 1, pin 52 becomes an input; in DC both drive 0.
        {"switch=off,mode=pwm", "switch=off, mode=PWM", "OemLib::ConfigSioGpio, Pin = 52, InOut = 1, Level = 0."},
        {"switch=off,mode=dc", "switch=off, mode=DC", "OemLib::ConfigSioGpio, Pin = 52, InOut = 0, Level = 0."},
        {"switch=on", "switch=on, mode=PWM", "Group04 EQ mode - SetItem 0x40D007D."},  // the mode it runs now
    };
    // Each case starts a new process, so the DC mode sent by the second is not carried into the
    // third, which still finds PWM as the running mode.
    for (const Case &c : cases) {
        std::string trace;
        const Json j = Set({"SYS Fan Low Speed Control Switch", c.text, "--apply"}, trace);
        ASSERT_TRUE(j.is_object()) << c.text;
        EXPECT_EQ(j["calls"][0]["sent"], c.sent) << c.text;
        EXPECT_EQ(j["calls"][0]["bytes"], 2) << c.text;
        EXPECT_EQ(j["calls"][0]["status_name"], "OK") << c.text;
        // The item reads the sensed mode: nothing to compare the switch with.
        EXPECT_EQ(j["now"]["check"], "not checked") << c.text;
        EXPECT_TRUE(HasLine(trace, c.trace)) << c.text << "\n" << trace;
    }
    // An unknown switch word is refused, and the trace shows no set of the item.
    r = Run({"--trace", "set", "SYS Fan Low Speed Control Switch", "switch=maybe"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_FALSE(Has(r.err, "EQ mode - SetItem"));
    // A mode alone is refused, while the switch alone is accepted: the mode can be filled in from
    // the board, the switch cannot.
    EXPECT_EQ(Run({"set", "SYS Fan Low Speed Control Switch", "mode=dc"}).rc, 2);
}

TEST_F(BoardView, MultiSourceSwitchShowsEachHeadersSourcesByName) {
    const Result before = Run({"get", "VEER FAN Multi Source Switch"});
    ASSERT_EQ(before.rc, 0) << before.err;
    EXPECT_TRUE(Has(before.out, "value     Chassis Fan 1: none; Chassis Fan 2: none")) << before.out;

    std::string trace;
    // The header and the sources are given by name here; the tool turns CPU and MotherBoard into
    // the item ids checked below. With the fan number and the terminator that makes four words of
    // 4 bytes, 16 in all.
    const Json j = Set({"VEER FAN Multi Source Switch", "Chassis Fan 2=CPU,MotherBoard"}, trace);
    ASSERT_TRUE(j.is_object());
    // Fan 2, the two temperature items' ids, the terminator.
    EXPECT_EQ(j["calls"][0]["bytes"], 16);
    EXPECT_TRUE(Has(trace, "VeerFanMultiSourceSelection, FanId = 2, Source = FFFFFFFF")) << trace;
    EXPECT_EQ(j["after"]["text"], "Chassis Fan 1: none; Chassis Fan 2: CPU, MotherBoard");
    EXPECT_EQ(j["now"]["check"], "same");
    const Json fans = j["after"]["value"];
    // The size is asserted first because indexing a const array past its end is undefined. Entry 0
    // is fan 1 and entry 1 is fan 2.
    ASSERT_EQ(fans.size(), 2u);
    EXPECT_EQ(fans[1]["fan"], 2);
    EXPECT_EQ(fans[1]["header"], "Chassis Fan 2");
    EXPECT_EQ(fans[1]["sources"], Json::array({"0x06030012", "0x06030014"}));
    EXPECT_EQ(fans[1]["labels"], Json::array({"CPU", "MotherBoard"}));

    std::string one;
    // The fan by number and the source by item id work as well, and read back as names. Fan 2
    // shows none again, as the setting of the earlier process was not kept.
    EXPECT_EQ(Set({"VEER FAN Multi Source Switch", "1=0x06030015"}, one)["after"]["text"],
              "Chassis Fan 1: CPU Package; Chassis Fan 2: none");
    EXPECT_TRUE(Has(one, "VeerFanMultiSourceSelection, FanId = 1, Source = 6030015")) << one;
}

// The first three name a fan that is not accepted. The others give an unknown source, a fan's name
// as a source, no source, four sources with CPU twice, and no equals sign at all.
TEST_F(BoardView, MultiSourceRefusesWhatTheItemWouldIgnore) {
    for (const char *bad : {"0=CPU", "CPU Fan=CPU", "16=CPU", "1=Bogus", "1=CPU Fan", "1=",
                            "1=CPU,MotherBoard,CPU Package,CPU", "CPU"}) {
        const Result r = Run({"--trace", "set", "VEER FAN Multi Source Switch", bad});
        EXPECT_EQ(r.rc, 2) << bad;
        // As with the voltages, the missing trace line shows that the item was not called.
        EXPECT_FALSE(Has(r.err, "MultiSource Switch - SetItem")) << bad;
    }
}

TEST_F(BoardView, HelpDocumentsTheForms) {
    const Result r = Run({"--help"});
    // The example shown in the help is the same setting that the rail test sends as its first
    // case.
    EXPECT_TRUE(Has(r.out, "set \"DRAM Voltage\" 1350mV")) << r.out;
    EXPECT_TRUE(Has(r.out, "switch=on|off")) << r.out;
    EXPECT_TRUE(Has(r.out, "FAN=SOURCE")) << r.out;
}

}  // namespace
