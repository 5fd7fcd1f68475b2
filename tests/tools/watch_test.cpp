// brindlectl watch: the hardware-monitor group once per second of virtual time, as a
// separate process on a board profile of our own.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/tool_run.h"

namespace {

using Result = testsupport::ToolResult;

// std::getline takes a newline as the end of a line, so the final one adds no empty entry, while
// an empty line in the middle stays in the list as an empty string. The line counts and indexes in
// the tests depend on both.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Tests go through Run, which writes the board file into dir_ and then starts the tool as a new
// process, so they judge it by its exit code and captured text alone.
class Watch : public testsupport::TempFolderTest {
protected:
    Watch() : TempFolderTest("brindlectl-watch") {}

    // A board whose CPU temperature climbs one degree a second from 40 and whose
    // chassis fan 2 is stopped; nothing else moves.
    std::string Profile() {
        const std::string path = dir_ + "/board.json";
        // The stream is a temporary, destroyed at the end of this statement. The file is therefore
        // flushed and closed before the path reaches the process that opens it.
        std::ofstream(path) << R"({"hw_monitor": {
            "readings": {"0x71": 40, "0x40": 0, "0x41": 0, "0x04": "0x7D", "0x00": "0x64"},
            "drift": [{"reading": "0x71", "step": 1, "every_ms": 1000, "low": 30, "high": 90}]}})";
        return path;
    }

    // brindlectl on that board with `args` (words separated by blanks).
    Result Run(const std::string &args) {
        // The board options come first and the test's words follow in order, so "--json watch" can
        // put an option ahead of the command. There is no quoting: an argument holding a blank
        // would arrive as two.
        std::vector<std::string> a = {"--volatile", "--board", Profile()};
        std::istringstream words(args);
        for (std::string w; words >> w;) a.push_back(w);
        return testsupport::SpawnTool(BRINDLECTL_PATH, a, dir_, {});
    }
};

// The column of `name` in a header line: where the name ends (values are right-aligned).
size_t ColumnEnd(const std::string &header, const std::string &name) {
    // The added blanks make this a whole-word match that also works at both ends of the header.
    // The blank in front shifts the text by one, so the position found is already that of the name
    // in the unpadded header: in "  t/s  CPU" it is 7, and the result is 10, one past the name.
    const size_t at = (" " + header + " ").find(" " + name + " ");
    return at == std::string::npos ? std::string::npos : at + name.size();
}

std::string Under(const std::string &line, size_t end, size_t width) {
    // A missing column or a short line gives "?", which matches no expected value, so the check
    // fails instead of substr throwing. The width must cover the whole value: with end 10 and
    // width 4, bytes 6 to 9 are taken and their leading blanks dropped.
    if (end == std::string::npos || end > line.size() || end < width) return "?";
    std::string v = line.substr(end - width, width);
    return v.substr(v.find_first_not_of(' ') == std::string::npos ? v.size() : v.find_first_not_of(' '));
}

TEST_F(Watch, AlignedColumnsUnderShortNamesInEightyColumns) {
    const Result r = Run("watch --count 3");
    ASSERT_EQ(r.rc, 0);
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 5u) << r.out;  // names, units, three rounds
    for (const std::string &line : lines) {
        size_t columns = 0;
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the two-byte
        // degree sign takes one column.
        for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
        EXPECT_LE(columns, 80u) << line;
    }
    const std::string &names = lines[0];
    EXPECT_EQ(names.rfind("  t/s ", 0), 0u) << names;
    const size_t cpu = ColumnEnd(names, "CPU"), ch2 = ColumnEnd(names, "Ch2"),
                 v12 = ColumnEnd(names, "+12V"), vcore = ColumnEnd(names, "Vcore");
    ASSERT_NE(cpu, std::string::npos) << names;
    ASSERT_NE(ch2, std::string::npos) << names;
    ASSERT_NE(v12, std::string::npos) << names;
    ASSERT_NE(vcore, std::string::npos) << names;
    // The units line names the unit of each column.
    EXPECT_NE(lines[1].find("\xC2\xB0" "C"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("rpm"), std::string::npos) << lines[1];
    const char *const cpu_values[] = {"40.0", "41.0", "42.0"};
    for (size_t i = 0; i < 3; ++i) {
        const std::string &line = lines[2 + i];
        EXPECT_EQ(Under(line, 5, 5), std::to_string(i)) << line;
        EXPECT_EQ(Under(line, cpu, 4), cpu_values[i]) << line;
        EXPECT_EQ(Under(line, ch2, 3), "0") << line;
        EXPECT_EQ(Under(line, v12, 6), "12.000") << line;
        EXPECT_EQ(Under(line, vcore, 5), "0.888") << line;
    }
}

TEST_F(Watch, TheHeaderComesBackEveryTwentyRounds) {
    const Result r = Run("watch --count 21");
    ASSERT_EQ(r.rc, 0);
    const auto lines = Lines(r.out);
    // Two header lines, rounds 0 to 19 at indexes 2 to 21, an empty line at 22, the header again
    // at 23 and 24, and round 20 at 25 make 26 lines.
    ASSERT_EQ(lines.size(), 2u + 20u + 1u + 2u + 1u) << r.out;
    EXPECT_EQ(lines[0].rfind("  t/s", 0), 0u);
    EXPECT_EQ(lines[22], "");
    EXPECT_EQ(lines[23], lines[0]);
    EXPECT_EQ(lines[25].rfind("   20 ", 0), 0u) << lines[25];
}

TEST_F(Watch, CsvHasAHeaderAndNumbers) {
    const Result r = Run("watch --count 2 --csv");
    ASSERT_EQ(r.rc, 0);
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0], "time_s,CPU,CPU Package,MotherBoard,CPU Fan,CPU OPT Fan,Chassis Fan 1,"
                        "Chassis Fan 2,CPU Core Voltage,+12V,+5V,+3.3V,DRAM Voltage");
    EXPECT_EQ(lines[1].rfind("0,40.0,", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("1,41.0,", 0), 0u) << lines[2];
    // These are three neighbouring columns of the header: Chassis Fan 2, CPU Core Voltage and
    // +12V. Matching them together checks their order as well as their values.
    EXPECT_NE(lines[1].find(",0,0.888,12.000,"), std::string::npos) << lines[1];
}

TEST_F(Watch, JsonIsOneObjectARoundWithUnits) {
    const Result r = Run("--json watch --count 3");
    ASSERT_EQ(r.rc, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    for (size_t i = 0; i < lines.size(); ++i) {
        // With exceptions turned off, bad JSON gives a discarded value. That is not an object, so
        // the next assertion stops the test and prints the line.
        const nlohmann::json round = nlohmann::json::parse(lines[i], nullptr, false);
        ASSERT_TRUE(round.is_object()) << lines[i];
        EXPECT_EQ(round["round"], i);
        EXPECT_EQ(round["time_ms"], 1000 * i);
        ASSERT_EQ(round["readings"].size(), 12u);
        const nlohmann::json &cpu = round["readings"][0];
        EXPECT_EQ(cpu["label"], "CPU");
        EXPECT_DOUBLE_EQ(cpu["value"].get<double>(), 40.0 + double(i));
        // The literal is split because C is a hex digit and would otherwise be read as part of the
        // \xB0 escape.
        EXPECT_EQ(cpu["unit"], "\xC2\xB0" "C");
        EXPECT_EQ(cpu["scale"], -1);
        // The value is raw times ten to the power of scale: in round 2, 420 with scale -1 is 42.0.
        EXPECT_EQ(cpu["raw"], 400 + 10 * int(i));
        for (const nlohmann::json &reading : round["readings"]) EXPECT_TRUE(reading["unit"].is_string()) << reading;
    }
}

TEST_F(Watch, BadCountAndStrayOptionsAreUsageErrors) {
    EXPECT_EQ(Run("watch --count 0").rc, 2);
    EXPECT_EQ(Run("watch --count x").rc, 2);
    // The CSV option belongs to watch, so another command must refuse it rather than ignore it.
    EXPECT_EQ(Run("list --csv").rc, 2);
    EXPECT_EQ(Run("watch extra").rc, 2);
}

}  // namespace
