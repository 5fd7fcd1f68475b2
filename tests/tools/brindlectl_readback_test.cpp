// Every set read back: brindlectl run as a separate process on a state folder of its
// own, one item of each family, judged by what it tells (what the item reads now, what
// a fresh run on the saved state reads) and by its exit code. The board's items keep or
// drop what they are given in their own ways (a class that only applies, a cached item
// whose write failed); the tool has to say so.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/tool_run.h"

namespace {

using Json = nlohmann::json;
using Result = testsupport::ToolResult;

class ReadBack : public testsupport::TempFolderTest {
protected:
    ReadBack() : TempFolderTest("brindlectl-readback") {}

    Result Run(const std::vector<std::string> &args) {
        return testsupport::SpawnTool(BRINDLECTL_PATH, args, dir_, {"BRINDLE_STATE="});
    }
};

struct Case {
    const char *item, *value, *operation;  // operation: "--save", "--apply" or both
    int exit_code;
    const char *now, *next_run;  // "same", "differs", "not checked"
    const char *not_taken;       // the operation named, or ""
};

const Case kCases[] = {
    // family: choice, switch, range, number, on/off: the stored setting, read back
    {"Fast Boot", "Disabled", "--save", 0, "same", "same", ""},
    {"SYS Fan", "on", "--save", 0, "same", "same", ""},
    {"RGB LED S0 Switch", "0", "--save", 0, "same", "same", ""},
    {"Native ASPM", "1", "--save", 0, "same", "same", ""},
    {"Set Power Save C-state", "on", "--save", 0, "same", "same", ""},
    // board voltage: applied to the regulator; the class keeps nothing for the next run
    {"DRAM Voltage", "1350mV", "--apply", 0, "same", "not checked", ""},
    {"0x0302001B", "1.35V", "--save", 6, "differs", "differs", "save"},
    // ratio: the cache ratio applies; a core ratio waits for the all-groups flush
    {"CPU Cache Ratio", "45", "--apply", 0, "same", "not checked", ""},
    {"CPU Cache Ratio", "45", "--save", 6, "same", "differs", "save"},
    {"Performance Core Ratio", "50", "--apply", 6, "differs", "not checked", "apply"},
    // base clock: the item answers OK and reads what it read before
    {"BCLK Frequency", "100MHz", "--apply", 6, "differs", "not checked", "apply"},
    // internal voltage list: applied through the mailbox, not stored
    {"Cache SVID Voltage", "offset=-50mV", "--apply", 0, "same", "not checked", ""},
    {"Cache SVID Voltage", "offset=-50mV", "--save", 6, "same", "differs", "save"},
    // multi-source switch and host-supplied temperature: kept while the module is loaded
    {"VEER FAN Multi Source Switch", "Chassis Fan 2=CPU", "--apply", 0, "same", "not checked", ""},
    {"VEER FAN Multi Source Switch", "Chassis Fan 2=CPU", "--save --apply", 6, "same", "differs", "save"},
    {"GPU Temperature", "45", "--apply", 0, "same", "not checked", ""},
    {"GPU Temperature", "45", "--save", 6, "same", "differs", "save"},
    // fan low-speed switch: its get reads the sensed mode, so nothing can be compared
    {"SYS Fan Low Speed Control Switch", "switch=off,mode=pwm", "--apply", 0, "not checked", "not checked", ""},
};

TEST_F(ReadBack, EverySetIsReadBackAndADifferenceNamesTheOperation) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::string(c.item) + " " + c.value + " " + c.operation);
        const std::string state = dir_ + "/state";
        std::vector<std::string> args = {"--state", state, "--reset", "--json", "set", c.item, c.value};
        for (const char *op : {"--save", "--apply"})
            if (std::string(c.operation).find(op) != std::string::npos) args.push_back(op);
        const Result r = Run(args);
        EXPECT_EQ(r.rc, c.exit_code) << r.out << r.err;
        const Json j = Json::parse(r.out, nullptr, false);
        ASSERT_TRUE(j.is_object()) << r.out;
        EXPECT_EQ(j["exit_code"], c.exit_code);
        EXPECT_EQ(j["now"]["check"], c.now) << j["now"];
        EXPECT_EQ(j["next_run"]["check"], c.next_run) << j["next_run"];
        const Json not_taken = *c.not_taken ? Json::array({c.not_taken}) : Json::array();
        EXPECT_EQ(j["not_taken"], not_taken);
        if (*c.not_taken)
            EXPECT_NE(j["verdict"].get<std::string>().find(std::string("the ") + c.not_taken + " did not take effect"),
                      std::string::npos)
                << j["verdict"];
        EXPECT_EQ(r.out.find("\"data\":"), std::string::npos) << "no buffer address: " << r.out;
    }
}

// The text says what was asked, what the item answered, what it reads now and in the
// next run; the next run's value is what a later run of the program reads.
TEST_F(ReadBack, TheTextShowsEachStepAndTheNextRunIsTheNextRun) {
    const std::string state = dir_ + "/state";
    Result r = Run({"--state", state, "set", "DRAM Voltage", "1.35V", "--save"});
    EXPECT_EQ(r.rc, 6) << r.err;
    for (const char *line : {"set 0302001B \"DRAM Voltage\" to 1.350 V (operation 1 (save))\n",
                             "  before    1.200 V\n", "  sent      1.350 V (value 70): 0x01 OK\n",
                             "  next run  1.200 V  (differs)\n",
                             "  result    the save did not take effect (the next run reads 1.200 V)\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "in\n" << r.out;
    r = Run({"--state", state, "get", "0x0302001B"});
    EXPECT_NE(r.out.find("value     1.200 V\n"), std::string::npos) << r.out;

    r = Run({"--state", state, "set", "Fast Boot", "Disabled", "--save"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("  now       Disabled\n  next run  Disabled\n  result    done\n"), std::string::npos) << r.out;

    // Without a state folder nothing is kept for a next run, and the tool says so.
    r = Run({"--volatile", "--json", "set", "Fast Boot", "Disabled", "--save"});
    EXPECT_EQ(r.rc, 0) << r.err;
    const Json j = Json::parse(r.out, nullptr, false);
    EXPECT_EQ(j["next_run"]["check"], "not checked");
    EXPECT_NE(j["next_run"]["why"].get<std::string>().find("--volatile"), std::string::npos) << j;
}

// A cached item whose firmware write fails (the variable service takes the request and
// does nothing) answers OK and reads back its cache; only the next run tells.
TEST_F(ReadBack, ACachedItemWhoseWriteFailedIsCaughtByTheNextRun) {
    const std::string board = dir_ + "/unhandled.json";
    std::ofstream(board) << R"({"variables": {"handles_requests": false}})";
    const std::string state = dir_ + "/state";
    const Result r = Run({"--state", state, "--board", board, "--json", "set", "Fast Boot", "Auto", "--save"});
    EXPECT_EQ(r.rc, 6) << r.err;
    const Json j = Json::parse(r.out, nullptr, false);
    ASSERT_TRUE(j.is_object()) << r.out;
    EXPECT_EQ(j["calls"][0]["status_name"], "OK");
    EXPECT_EQ(j["now"]["check"], "same");
    EXPECT_EQ(j["now"]["text"], "Auto");
    EXPECT_EQ(j["next_run"]["check"], "differs");
    EXPECT_EQ(j["next_run"]["text"], "Disabled");
    EXPECT_EQ(j["not_taken"], Json::array({"save"}));
}

// An item that refuses the value changes nothing, and the exit code says which.
TEST_F(ReadBack, ARefusedSetIsNotDone) {
    const std::string board = dir_ + "/lock.json";
    std::ofstream(board) << R"({"global_lock": {"holds": [{"from": 0}]}})";
    const Result r = Run({"--volatile", "--board", board, "set", "RGB LED S0 Switch", "0", "--save"});
    EXPECT_EQ(r.rc, 3) << r.out << r.err;
    EXPECT_NE(r.out.find("NOT_SET"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the item refused the change; it still reads 1"), std::string::npos) << r.out;
}

// Every command answers JSON under --json, errors included, and none of it carries a
// module or buffer address.
TEST_F(ReadBack, EveryCommandAnswersJson) {
    const std::string state = dir_ + "/state";
    const std::string file = dir_ + "/settings.json";
    const std::vector<std::vector<std::string>> commands = {
        {"list"}, {"list", "--group", "boot"}, {"get", "Fast Boot"}, {"set", "Fast Boot", "Auto", "--save"},
        {"export", file}, {"import", file}, {"--reset"}, {"get", "No Such Item"}, {"set", "CPU", "1"},
        {"frob"}, {"--version"}, {"watch", "--count", "1"}, {"completion", "bash"}};
    for (const auto &command : commands) {
        std::vector<std::string> args = {"--state", state, "--json"};
        args.insert(args.end(), command.begin(), command.end());
        const Result r = Run(args);
        const Json j = Json::parse(r.out, nullptr, false);
        ASSERT_TRUE(j.is_object()) << ::testing::PrintToString(command) << "\n" << r.out;
        if (r.rc != 0) {
            EXPECT_TRUE(j["error"].is_string()) << j;
            EXPECT_EQ(j["exit_code"], r.rc) << j;
        }
        EXPECT_EQ(r.out.find("\"data\":"), std::string::npos) << r.out;
    }
}

}  // namespace
