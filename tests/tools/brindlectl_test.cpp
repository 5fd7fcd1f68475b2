// brindlectl run as a host would run it: a separate process on the default board,
// judged by its output, its error line and its exit code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/tool_run.h"

namespace {

using Json = nlohmann::json;

using Result = testsupport::ToolResult;
using testsupport::Slurp;

// Counts newline characters, so a last line without one is not counted and empty text gives 0. A
// check for one line therefore also requires that the line is ended.
size_t line_count(const std::string &text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// Runs the tool as a child process for each step, so what one run leaves for the next has to pass
// through the state folder. Tests that should keep nothing pass --volatile, the others state_.
class Brindlectl : public testsupport::TempFolderTest {
protected:
    Brindlectl() : TempFolderTest("brindlectl-test") {}
    void SetUp() override {
        // The base class goes first, since state_ is built from its temporary folder.
        TempFolderTest::SetUp();
        state_ = dir_ + "/state";
    }

    // Runs brindlectl with `args`; the environment is ours without BRINDLE_STATE (and
    // without LD_LIBRARY_PATH when asked), the working folder the temporary one.
    Result run(const std::vector<std::string> &args, bool keep_library_path = true) {
        // Both names are variables to leave out of the child's environment, so a setting in the
        // shell that started the tests does not change the result.
        std::vector<std::string> drop = {"BRINDLE_STATE="};
        if (!keep_library_path) drop.push_back("LD_LIBRARY_PATH=");
        return testsupport::SpawnTool(BRINDLECTL_PATH, args, dir_, drop);
    }

    Json run_json(const std::vector<std::string> &args) {
        std::vector<std::string> a = args;
        // The option goes in front of the command, so callers pass just the command and its own
        // options.
        a.insert(a.begin(), "--json");
        const Result r = run(a);
        EXPECT_EQ(r.rc, 0) << r.err;
        // With exceptions turned off, text that is not JSON gives a discarded value instead of a
        // throw. Callers that test is_object() then fail with a clear message.
        return Json::parse(r.out, nullptr, false);
    }

    // Lets a test make sure that an item exists before it relies on it; output that is not a JSON
    // object counts as not registered. A group header's null label never equals the text.
    bool registered(const std::string &label) {
        const Json list = run_json({"--volatile", "list"});
        if (!list.is_object()) return false;
        for (const Json &item : list["items"])
            if (item["label"] == label) return true;
        return false;
    }

    std::string state_;
};

TEST_F(Brindlectl, ListShowsTheGeneralGroupInRegistryOrder) {
    const Result r = run({"--volatile", "list"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err, "") << "nothing on stderr without --trace";
    const char *const ids[] = {"000600A0", "00060001", "00060008",
                               "00060009", "00070005", "0006000C"};
    size_t at = 0;
    for (const char *id : ids) {
        // The newline and the space around the id tie the match to the start of a row, so an id
        // mentioned elsewhere in a row does not count.
        const size_t pos = r.out.find("\n" + std::string(id) + " ", at);
        ASSERT_NE(pos, std::string::npos) << id << " missing or out of order in\n" << r.out;
        // Moves past the newline that was matched but stays ahead of the one ending this row, so
        // the next id can match on the very next row and never on an earlier one.
        at = pos + 1;
    }
    std::istringstream lines(r.out);
    std::string line, flag_line;
    while (std::getline(lines, line))
        if (line.rfind("00060001 ", 0) == 0) flag_line = line;
    EXPECT_NE(flag_line.find("Item flag"), std::string::npos) << flag_line;
    // The spaces around 64 keep it from matching inside a longer number.
    EXPECT_NE(flag_line.find(" 64 "), std::string::npos) << flag_line;
    EXPECT_NE(flag_line.find("0x40"), std::string::npos) << flag_line;
    EXPECT_NE(flag_line.find("OK"), std::string::npos) << flag_line;
}

TEST_F(Brindlectl, JsonListParsesAndCarriesTheDescriptors) {
    const Json list = run_json({"--volatile", "list"});
    ASSERT_TRUE(list.is_object());
    // Must hold before the fixed indexes below, since reading past the end of a const JSON array
    // is undefined.
    ASSERT_GE(list["items"].size(), 6u);
    // The count is stored beside the array, so the two could disagree.
    EXPECT_EQ(list["count"], list["items"].size());
    const Json &items = list["items"];
    const uint32_t ids[] = {0x000600A0, 0x00060001, 0x00060008, 0x00060009, 0x00070005, 0x0006000C};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(items[i]["descriptor"]["id"], ids[i]) << i;
        // The index follows registry order, so the first six entries carry 0 to 5.
        EXPECT_EQ(items[i]["index"], i);
    }
    EXPECT_TRUE(items[0]["label"].is_null()) << "group header has no label";
    EXPECT_EQ(items[1]["label"], "Item flag");
    EXPECT_EQ(items[1]["raw"], 64);
    EXPECT_EQ(items[1]["value"], 64);
    EXPECT_EQ(items[1]["status"], 1);
    EXPECT_EQ(items[4]["label"], "New CPU Installed");
    EXPECT_EQ(items[4]["shape"], "range");
    EXPECT_EQ(items[4]["range"]["maximum"], 1);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(items[i]["descriptor"]["flags"], 0x40000000u);
}

TEST_F(Brindlectl, GetFindsAnItemByLabelOrId) {
    // Labels match whatever their case; ids are hexadecimal with or without 0x, and leading zeros
    // may be left out, so 60001 is 00060001.
    for (const char *spelling : {"Item flag", "item FLAG", "00060001", "0x00060001", "60001"}) {
        const Result r = run({"--volatile", "get", spelling});
        EXPECT_EQ(r.rc, 0) << spelling << ": " << r.err;
        // The closing newline in the searched text pins the end of the line, so a longer label or
        // value would not match.
        EXPECT_NE(r.out.find("label     Item flag\n"), std::string::npos) << spelling << r.out;
        EXPECT_NE(r.out.find("value     64 (0x40)\n"), std::string::npos) << spelling << r.out;
        EXPECT_NE(r.out.find("status    0x01 OK\n"), std::string::npos) << spelling << r.out;
    }
    const Json item = run_json({"--volatile", "get", "Item flag"});
    EXPECT_EQ(item["id"], "0x00060001");
    EXPECT_EQ(item["value"], 0x40);
    EXPECT_EQ(item["status_name"], "OK");
}

TEST_F(Brindlectl, UnknownItemIsOneErrorLine) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"get", "No Such Item"}, {"get", "0x12345678"},
          {"set", "No Such Item", "1", "--save"}}) {
        // The elements of an initializer list are const, so the option is put into a copy.
        std::vector<std::string> a = args;
        a.insert(a.begin(), "--volatile");
        const Result r = run(a);
        // Exit code 2 is the answer to a command that cannot be understood, here because nothing
        // has that name or id.
        EXPECT_EQ(r.rc, 2) << args[1];
        // The message goes to stderr alone, so a script reading stdout gets nothing it could take
        // for a result.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(line_count(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find("unknown item"), std::string::npos) << r.err;
    }
}

TEST_F(Brindlectl, BadValueIsRejectedBeforeTheItemIsCalled) {
    struct Case {
        const char *item, *value, *says;
    };
    // 0x100000000 is one more than the largest 32-bit value. It has to be refused and not cut down
    // to 0, which the switch would accept.
    const Case cases[] = {
        {"RGB LED S0 Switch", "2", "out of range (0 .. 1)"},
        {"RGB LED S0 Switch", "abc", "not a whole number"},
        {"RGB LED S0 Switch", "0x100000000", "not a whole number"},
        {"DRAM Voltage", "1350", "a voltage needs its unit: 1200mV or 1.2V"},
        {"Performance Core Ratio", "=50", "not a number"},
        {"Fast Boot", "Autp", "did you mean \"Auto\"?"},
    };
    for (const Case &c : cases) {
        // Tracing is on so that a call to the item would show on stderr; without it the check for
        // SetItem below would prove nothing.
        const Result r = run({"--volatile", "--trace", "set", c.item, c.value, "--apply"});
        EXPECT_EQ(r.rc, 2) << c.value;
        EXPECT_EQ(r.out, "") << c.value;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.value << ": " << r.err;
        // The refused word appears in quotes exactly as it was typed.
        EXPECT_NE(r.err.find("\"" + std::string(c.value) + "\""), std::string::npos) << "names the word: " << r.err;
        EXPECT_EQ(r.err.find("SetItem"), std::string::npos) << "the item was called: " << r.err;
    }
}

// A usage error names the word that was wrong and shows that command's one usage line.
TEST_F(Brindlectl, BadCommandLineNamesTheWordAndShowsTheUsageLine) {
    struct Case {
        std::vector<std::string> args;
        const char *says, *usage;
    };
    // Covers a missing command, unknown or misspelled commands, too few and too many arguments,
    // and options that are unknown, incomplete or belong to another command. The usage text is the
    // beginning of the line, so a row may give just its first words.
    const Case cases[] = {
        {{}, "no command given (list, get, set, export, import, watch, completion, serve, or --reset alone)",
         "usage: brindlectl [options] list|get|set|"},
        {{"frob"}, "unknown command \"frob\"", "usage: brindlectl [options] list|get|set|"},
        {{"lsit"}, "did you mean \"list\"?", "usage: brindlectl [options] list|get|set|"},
        {{"get"}, "get takes one item", "usage: brindlectl [options] get ITEM"},
        {{"get", "a", "b"}, "\"b\" is one too many", "usage: brindlectl [options] get ITEM"},
        {{"set", "Item flag"}, "set takes an item and a value", "usage: brindlectl [options] set ITEM VALUE"},
        {{"list", "--wat"}, "unknown option \"--wat\"", "usage: brindlectl [options] list [--group NAME]"},
        {{"list", "--board"}, "option --board needs an argument", "usage: brindlectl [options] list"},
        {{"list", "--save"}, "option --save does not belong to list", "usage: brindlectl [options] list"},
        {{"watch", "--count", "0"}, "--count wants a number of rounds from 1, not \"0\"",
         "usage: brindlectl [options] watch"},
        {{"completion", "zsh"}, "for bash only, not \"zsh\"", "usage: brindlectl completion bash"},
    };
    for (const Case &c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.rc, 2) << ::testing::PrintToString(c.args);
        // Two lines exactly: the error, then the usage of the command in question.
        EXPECT_EQ(line_count(r.err), 2u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // The leading newline requires the usage text to start a line of its own, after the error.
        EXPECT_NE(r.err.find("\n" + std::string(c.usage)), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Help that was asked for is a success and goes to stdout, unlike the usage line after an
    // error.
    const Result help = run({"--help"});
    EXPECT_EQ(help.rc, 0);
    // Searching backwards from position 0 can match only at the very start, so this tests how the
    // output begins.
    EXPECT_EQ(help.out.rfind("usage: brindlectl", 0), 0u) << help.out;
    for (const char *form : {"#70", "--raw", "1350mV", "5000MHz", "completion bash", "exit: 0 done"})
        EXPECT_NE(help.out.find(form), std::string::npos) << form;
    const Result version = run({"--version"});
    EXPECT_EQ(version.rc, 0);
    EXPECT_EQ(version.out.rfind("brindlectl ", 0), 0u) << version.out;
}

TEST_F(Brindlectl, MalformedBoardProfileIsOneErrorLine) {
    const std::string profile = dir_ + "/bad.json";
    // The JSON stops in the middle of an object. The temporary stream is closed at the end of the
    // statement, so the file is complete on disk before the tool starts.
    std::ofstream(profile) << "{ \"clock\": ";
    const Result r = run({"--volatile", "--board", profile, "list"});
    // A profile that cannot be used gives 1, while a faulty command line gives 2.
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(line_count(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("board"), std::string::npos) << r.err;
    // A profile that does not exist ends in the same way as one that cannot be parsed.
    const Result missing = run({"--volatile", "--board", dir_ + "/none.json", "list"});
    EXPECT_EQ(missing.rc, 1);
    EXPECT_EQ(line_count(missing.err), 1u) << missing.err;
}

TEST_F(Brindlectl, ReadOnlyItemsAreRefusedBeforeAnythingIsSent) {
    // These are a plain reading, a group header, a sensor and a default value, named by label or
    // by id.
    for (const char *item : {"Item flag", "0x000600A0", "CPU", "Default Performance Core Ratio"}) {
        const Result r = run({"--volatile", "--trace", "set", item, "1", "--save", "--apply"});
        // Code 3 sets a refusal by the item's nature apart from a bad word, which gives 2: here
        // the value 1 is not what is wrong.
        EXPECT_EQ(r.rc, 3) << item << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("is read-only"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was sent"), std::string::npos) << r.err;
        // After the module's load lines, not a word from an item.
        const std::string after_load = r.err.substr(r.err.find("items registered"));
        EXPECT_EQ(after_load.find("GetItem"), std::string::npos) << after_load;
        EXPECT_EQ(after_load.find("SetItem"), std::string::npos) << after_load;
    }
    // Under --json the refusal is an object on stdout that repeats the exit code, so a script need
    // not read stderr.
    const Result j = run({"--volatile", "--json", "set", "CPU", "50", "--apply"});
    EXPECT_EQ(j.rc, 3);
    const Json out = Json::parse(j.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << j.out;
    EXPECT_EQ(out["exit_code"], 3);
    EXPECT_NE(out["error"].get<std::string>().find("read-only"), std::string::npos) << out;
}

TEST_F(Brindlectl, TraceShowsTheModuleDebugStream) {
    const Result r = run({"--volatile", "--trace", "get", "Item flag"});
    EXPECT_EQ(r.rc, 0) << r.err;
    // The registration lines come from the module while it loads, before the item is looked up.
    EXPECT_NE(r.err.find("register item 00060001"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("register item"), std::string::npos) << "trace stays off stdout";
}

TEST_F(Brindlectl, FindsTheModuleBesideItselfWithoutALibraryPath) {
    // The child runs without LD_LIBRARY_PATH, so the module has to be found by some other way than
    // that variable.
    const Result r = run({"--volatile", "get", "Item flag"}, /*keep_library_path=*/false);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("raw       64\n"), std::string::npos) << r.out;
}

TEST_F(Brindlectl, SavedBootSettingIsWhatTheNextRunReads) {
    ASSERT_TRUE(registered("Fast Boot"));
    // The position on an untouched state is the baseline that the later steps compare with.
    const Json fresh = run_json({"--state", state_, "get", "Fast Boot"});
    ASSERT_TRUE(fresh.is_object());

    // Without --save nothing reaches the firmware setting.
    Result r = run({"--state", state_, "set", "Fast Boot", "Disabled"});
    // The tool reports the operation it passed, and 0 means that neither save nor apply was asked
    // for.
    EXPECT_NE(r.err.find("operation 0"), std::string::npos) << r.err;
    // A separate run reads the state again, so this shows what was kept and not what the first
    // process still held in memory.
    EXPECT_EQ(run_json({"--state", state_, "get", "Fast Boot"})["position"], fresh["position"]);

    r = run({"--state", state_, "set", "Fast Boot", "Disabled", "--save"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // The set command itself already reports what a later run will read; the get below checks that
    // claim with a real later run.
    EXPECT_NE(r.out.find("  next run  Disabled\n"), std::string::npos) << r.out;
    Json now = run_json({"--state", state_, "get", "Fast Boot"});
    // Both forms are checked: the position 0 and the label Disabled that belongs to it.
    EXPECT_EQ(now["position"], 0);
    EXPECT_EQ(now["value"], "Disabled");
    r = run({"--state", state_, "get", "fast boot"});
    EXPECT_NE(r.out.find("value     Disabled\n"), std::string::npos) << r.out;

    r = run({"--state", state_, "set", "Fast Boot", "auto", "--save"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(run_json({"--state", state_, "get", "Fast Boot"})["value"], "Auto");
    // The state folder holds Auto at this point, and a volatile run must not pick it up.
    EXPECT_EQ(run_json({"--volatile", "get", "Fast Boot"})["position"], fresh["position"])
        << "a volatile run starts from the profile";

    // The number sign gives the raw position, so this saves Disabled without using its label.
    r = run({"--state", state_, "set", "Fast Boot", "#0", "--save"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // The option is given together with get, so the state has to be discarded before the item is
    // read.
    EXPECT_EQ(run_json({"--state", state_, "--reset", "get", "Fast Boot"})["position"],
              fresh["position"])
        << "--reset discards the saved state";
    // A word that is no choice is refused with 2 even when --save is given.
    EXPECT_EQ(run({"--state", state_, "set", "Fast Boot", "Sometimes", "--save"}).rc, 2);
}

TEST_F(Brindlectl, CpuVoltageListByNameAndRatioFrequency) {
    // The three fields are given by name in one argument, and --apply lets the same run read the
    // new values back.
    Result r = run({"--volatile", "set", "Cache SVID Voltage", "offset=-50mV,target=1200mV,mode=override", "--apply"});
    EXPECT_EQ(r.rc, 0) << r.err;
    // Voltages are shown with a space before the unit although they were typed without one; the
    // text shown is the tool's own form.
    EXPECT_NE(r.out.find("  now       offset=-50 mV, target=1200 mV, mode=override\n"), std::string::npos) << r.out;
    r = run({"--volatile", "set", "Cache SVID Voltage", "offset=-2000mV"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("offset is -999 .. 999 mV"), std::string::npos) << r.err;
    r = run({"--volatile", "get", "CPU Cache Ratio"});
    // The frequency in brackets is the ratio times the base clock: 49 * 100 MHz = 4900 MHz.
    EXPECT_NE(r.out.find("value     49 (4900 MHz at 100 MHz)"), std::string::npos) << r.out;
    // This line gives the bare number that set accepts, without the explanation in brackets.
    EXPECT_NE(r.out.find("set as    49\n"), std::string::npos) << r.out;
}

// get and set find an item the same way; a shared label names the setting and says so.
TEST_F(Brindlectl, GetAndSetFindTheSameItem) {
    const Result get = run({"--volatile", "get", "DRAM Voltage"});
    EXPECT_EQ(get.rc, 0) << get.err;
    EXPECT_NE(get.out.find("id        0302001B\n"), std::string::npos) << get.out;
    // The other item with the same label is named on stderr, so stdout holds the chosen item alone
    // and the exit code stays 0.
    EXPECT_NE(get.err.find("also names 06020064"), std::string::npos) << get.err;
    // DRAM is a piece of more than one label and no whole label itself, so there is no setting to
    // prefer and the command fails with the candidates listed.
    const Result ambiguous = run({"--volatile", "get", "DRAM"});
    EXPECT_EQ(ambiguous.rc, 2);
    for (const char *id : {"0302001B", "06020064"})
        EXPECT_NE(ambiguous.err.find(id), std::string::npos) << id << " in " << ambiguous.err;
    // The same kind of failure under --json: the message and the exit code arrive as an object on
    // stdout.
    const Result j = run({"--volatile", "--json", "get", "Voltage"});
    const Json error = Json::parse(j.out, nullptr, false);
    ASSERT_TRUE(error.is_object()) << j.out;
    EXPECT_EQ(error["exit_code"], 2);
    EXPECT_NE(error["error"].get<std::string>().find("ambiguous"), std::string::npos);
}

TEST_F(Brindlectl, CompletionScriptOffersCommandsOptionsLabelsAndValues) {
    const Result r = run({"--volatile", "completion", "bash"});
    ASSERT_EQ(r.rc, 0) << r.err;
    for (const char *piece : {"complete -F _brindlectl brindlectl", "watch", "--save", "Fast Boot",
                             "'Fast Boot') printf", "Disabled\nAuto", "switch=off,mode=pwm"})
        EXPECT_NE(r.out.find(piece), std::string::npos) << piece;
    // The script is bash: it loads, and completes a choice and a label.
    const std::string script = dir_ + "/completion.bash";
    // The script is written to a file so that a real shell can source it; the stream closes at the
    // end of the statement, before bash reads it.
    std::ofstream(script) << r.out;
    const std::string probe = dir_ + "/probe.sh";
    // Bash normally sets COMP_WORDS and COMP_CWORD before it calls a completion function and reads
    // COMPREPLY afterwards. The probe does this by hand, with the index pointing at the word being
    // completed: 3 for the value A, 2 for the label.
    std::ofstream(probe) << "source " << script << "\n"
                         << "COMP_WORDS=(brindlectl set 'Fast Boot' A); COMP_CWORD=3; _brindlectl\n"
                         << "printf '%s\\n' \"${COMPREPLY[@]}\"\n"
                         << "COMP_WORDS=(brindlectl get 'Fast B'); COMP_CWORD=2; _brindlectl\n"
                         << "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const Result bash = testsupport::SpawnTool("/bin/bash", {probe}, dir_, {});
    EXPECT_EQ(bash.rc, 0) << bash.err;
    // A leaves Auto and drops Disabled. The space in the label comes back with a backslash, so the
    // completed label stays one argument on the command line.
    EXPECT_EQ(bash.out, "Auto\nFast\\ Boot\n") << bash.err;
}

}  // namespace
