// brindlectl's settings profiles and JSON outputs, run as a host runs the tool; what
// reached the firmware is read from the variable store the runs left in their state
// folders.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/tool_run.h"
#include "vboard/board.h"
#include "vboard/core/state_store.h"
#include "vboard/firmware/variable_store.h"

namespace {

using Json = nlohmann::json;

using Result = testsupport::ToolResult;
using testsupport::Slurp;

// The firmware's variables as a board with this state folder and profile starts.
std::map<std::string, std::vector<uint8_t>> stored(const std::string &state,
                                                   const Json &profile = Json::object()) {
    // Board::get() hands out one board that all callers in this test process share, so the folder
    // and profile of an earlier call must be replaced here. The folder is named before reset()
    // because the restart is what brings the board up from it. The spawned tool runs are separate
    // from this board; what they leave in the folder is what links the two.
    vboard::Board &b = vboard::Board::get();
    b.set_state_dir(state);
    b.reset(profile);
    std::map<std::string, std::vector<uint8_t>> out;
    // The values are copied out as raw bytes, so the result stays valid after the next call resets
    // the board. The name is the map key, which lets two snapshots be compared whole: a missing,
    // extra or altered variable makes them unequal.
    for (const auto &[key, var] : vboard::Board::get().variables().all())
        out[vboard::VariableStore::narrow(key.first)] = var.data;
    b.set_state_dir("");
    return out;
}

// Terminal columns of a line of UTF-8 (the degree sign is two bytes, one column).
size_t columns(const std::string &line) {
    size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx, so masking with 0xC0 gives 0x80 for them
    // and they are not counted. The degree sign is 0xC2 0xB0: 0xC2 counts and 0xB0 does not, so
    // "35.0 °C" is 8 bytes but 7 columns. The char must be unsigned for the mask to see plain byte
    // values.
    for (unsigned char c : line) n += (c & 0xC0) != 0x80;
    return n;
}

// The lines of the text list from the one starting with `id` up to the next item's
// (the item's own line and its indented detail lines).
std::vector<std::string> block_of(const std::string &list, const std::string &id) {
    std::vector<std::string> out;
    std::istringstream lines(list);
    std::string line;
    bool in = false;
    while (std::getline(lines, line)) {
        // The end test comes before the start test and needs `in`, so the item's own unindented
        // line does not end its own block. After that, an empty line, a group heading or the next
        // item ends it. An id that is not in the list gives an empty vector, which callers check
        // before they index it.
        if (in && (line.empty() || line[0] != ' ')) break;
        // The rfind with position 0 is a prefix test: the id must open the line and be followed by
        // a space, so an id quoted in another item's text does not match.
        if (line.rfind(id + " ", 0) == 0) in = true;
        if (in) out.push_back(line);
    }
    return out;
}

// Fixture for tests that run the real tool as a child process. Files go to dir_, which the base
// class supplies, and one run passes its results to the next through a --state folder or an
// exported file there. Tests that need no carry-over pass --volatile.
class SettingsProfile : public testsupport::TempFolderTest {
protected:
    SettingsProfile() : TempFolderTest("brindlectl-profile") {}

    // Exit codes the tests below rely on: 0 for success, 1 for a board profile or state file that
    // cannot be used, 2 for wrong usage, 3 for an import refused before it changed anything, 4 for
    // an import that failed part way and was rolled back, and 6 for an import whose saved values
    // the next run does not read back.
    Result run(const std::vector<std::string> &args) {
        return testsupport::SpawnTool(BRINDLECTL_PATH, args, dir_, {"BRINDLE_STATE="});
    }

    std::string write(const std::string &name, const Json &content) {
        const std::string path = dir_ + "/" + name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path reaches a tool run. Opening it also truncates, which lets loops reuse
        // one file name for case after case.
        std::ofstream(path) << content.dump(2);
        return path;
    }
    // A settings profile of these entries.
    std::string profile(const std::string &name, const Json &items, int version = 2) {
        // Version 2 is what export writes and what most tests want. The parameter is there for the
        // version 1 file, whose values carry no units.
        return write(name, {{"format", "brindlectl settings"}, {"version", version}, {"items", items}});
    }

};

// A board whose firmware settings differ from the default board's. An LED byte also
// keeps a companion switch that is no item of its own, so it stays as the default
// board has it (on): state 3 is "S0 off, companion on".
const Json kChangedBoard = Json::parse(R"({"variables": {"store": {
    "Setup": {"bytes": {"0x02": 0, "0xD16": 1}},
    "SetupLedData": {"bytes": {"0x03": 3}}}}})");

// Round trip between two boards: export from one whose profile differs from the default, import
// into an empty state folder, then compare the stored bytes instead of the tool's own report.
// Comparing whole variable maps also catches an import that disturbs a byte it was not asked to
// change.
TEST_F(SettingsProfile, ExportThenImportOnAFreshBoardRestoresTheStoredValues) {
    const std::string board = write("changed.json", kChangedBoard);
    const std::string file = dir_ + "/settings.json";
    Result r = run({"--volatile", "--board", board, "export", file});
    ASSERT_EQ(r.rc, 0) << r.err;
    // With the third argument false, parse() does not throw on bad text but returns a discarded
    // value. That value is not an object, so the next line fails the test and prints the file's
    // text. The same pairing is used for tool output further down.
    const Json exported = Json::parse(Slurp(file), nullptr, false);
    ASSERT_TRUE(exported.is_object()) << Slurp(file);
    EXPECT_EQ(exported["format"], "brindlectl settings");
    EXPECT_EQ(exported["version"], 2);
    EXPECT_NE(exported["units"].get<std::string>().find("voltages with mV"), std::string::npos);
    ASSERT_GE(exported["items"].size(), 4u);
    for (const Json &e : exported["items"]) {
        EXPECT_TRUE(e["id"].is_string()) << e;
        EXPECT_TRUE(e["label"].is_string()) << e;
        EXPECT_TRUE(e["value"].is_string()) << e;
        EXPECT_FALSE(e.contains("data")) << e;
        EXPECT_NE(e["id"], "0x00060001") << "read-only items are not exported";
        EXPECT_NE(e["id"], "0x10070002") << "a write-only item has no value to export";
    }
    const std::string state = dir_ + "/fresh";
    const auto before = stored(state);
    // Without this guard the comparison after the import could pass even if the import did
    // nothing, because two equal boards would match from the start.
    ASSERT_NE(before, stored("", kChangedBoard)) << "the two boards must start apart";

    r = run({"--state", state, "import", file});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("changed 10080003 \"Fast Boot\": Auto -> Disabled\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(stored(state), stored("", kChangedBoard));

    // The second import meets a board that already holds each value, so it must succeed without
    // reporting or making a change. Importing the same file again is therefore harmless.
    r = run({"--state", state, "import", file});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out.find("changed "), std::string::npos) << "nothing left to change: " << r.out;
}

TEST_F(SettingsProfile, OneBadEntryChangesNothing) {
    // Both of these entries are valid and come before the bad one in each file. A tool that
    // applied entries while reading them would already have stored these two when it reached the
    // third, and the comparison with `before` would show it.
    const Json good = {{"id", "0x10080003"}, {"value", "Disabled"}};
    const Json led = {{"id", "0x13060040"}, {"value", 0}};
    struct Case {
        Json entry;
        const char *says;
    };
    // Each row gives a third entry and the text its refusal must contain. Two rows reuse the id of
    // `good`: the plain one is reported as a duplicate, while the one with a wrong label must be
    // reported for the label. The voltage rows use "1350" and 1350 because a missing unit is
    // refused both as text and as a number.
    const Case bad[] = {
        {{{"id", "0x10080004"}, {"value", "Sometimes"}}, "not one of its choices"},
        {{{"id", "0x13060044"}, {"value", 2}}, "out of range (0 .. 1)"},
        {{{"id", "0x10080004"}, {"value", 2}}, "not one of its choices"},
        {{{"id", "0x7F070001"}, {"value", 0}}, "unknown id"},
        {{{"id", "0x00060001"}, {"value", 1}}, "cannot be set (read-only)"},
        {{{"id", "0x13060044"}, {"value", "on"}}, "not a whole number"},
        {{{"id", "0x10080003"}, {"value", "Auto"}}, "appears twice"},
        {{{"id", "0x10080003"}, {"label", "Slow Boot"}, {"value", "Auto"}}, "the label \"Slow Boot\" is not that of 10080003"},
        {{{"id", "0x0302001B"}, {"value", "1350"}}, "a voltage needs its unit"},
        {{{"id", "0x0302001B"}, {"value", 1350}}, "a voltage needs its unit"},
        {{{"id", "0x03010011"}, {"value", 100000}}, "a frequency needs its unit"},
    };
    const std::string state = dir_ + "/state";
    const auto before = stored(state);
    for (const Case &c : bad) {
        Json entries = {good, led, c.entry};
        if (std::string(c.says) == "appears twice") entries = {good, led, c.entry};
        const std::string file = profile("bad.json", entries);
        const Result r = run({"--state", state, "import", file, "--apply"});
        EXPECT_EQ(r.rc, 3) << c.entry;
        EXPECT_EQ(r.out, "") << c.entry;
        EXPECT_NE(r.err.find("entry 3: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
        // All cases share one state folder, so this check belongs inside the loop: it ties a stray
        // write to the entry that caused it, and `before` stays the right reference for the next
        // case as long as it holds.
        EXPECT_EQ(stored(state), before) << c.entry;
    }
    // The file itself: its format and version.
    struct File {
        Json content;
        const char *says;
    };
    // These files hold a valid entry, so the header alone must cause the refusal. A missing
    // version or format is reported as "(none)" and not taken for a default.
    const File files[] = {
        {{{"format", "brindlectl settings"}, {"version", 3}, {"items", {good}}}, "version 3 is not known"},
        {{{"format", "brindlectl settings"}, {"items", {good}}}, "version (none) is not known"},
        {{{"format", "other"}, {"version", 2}, {"items", {good}}}, "format \"other\" is not \"brindlectl settings\""},
        {{{"version", 2}, {"items", {good}}}, "format (none)"},
    };
    for (const File &f : files) {
        const Result r = run({"--state", state, "import", write("file.json", f.content)});
        EXPECT_EQ(r.rc, 3) << f.content;
        EXPECT_NE(r.err.find(f.says), std::string::npos) << r.err;
        EXPECT_EQ(stored(state), before) << f.content;
    }
    // With --json a refusal still produces a report on stdout, whereas the text mode above leaves
    // stdout empty and explains itself on stderr. The exit code is repeated inside the report and
    // has to agree with the process's own.
    const Result j = run({"--state", state, "--json", "import", write("file.json", files[0].content)});
    EXPECT_EQ(j.rc, 3);
    const Json report = Json::parse(j.out, nullptr, false);
    ASSERT_TRUE(report.is_object()) << j.out;
    EXPECT_EQ(report["result"], "refused");
    EXPECT_EQ(report["exit_code"], 3);
    EXPECT_TRUE(report["error"].is_string());
}

// The entries here are all acceptable, so the import gets past its checks and fails while setting.
// That is why the code is 4 and not 3, and why there is something to undo.
TEST_F(SettingsProfile, AFailedThirdSetPutsTheFirstTwoBack) {
    // The firmware keeps the Global Lock, so the LED switch cannot write its byte.
    const std::string board = write("lock.json", Json::parse(R"({"global_lock": {"holds": [{"from": 0}]}})"));
    // The first two entries succeed, the third fails on the held lock, and the fourth stands
    // behind the failure. In the JSON report "changed" has 2 elements, so neither the third nor
    // the fourth counts as changed.
    const std::string file = profile("three.json", {{{"id", "0x10080003"}, {"value", "Disabled"}},
                                                    {{"id", "0x10080004"}, {"value", "Fast Boot"}},
                                                    {{"id", "0x13060040"}, {"value", 0}},
                                                    {{"id", "0x13060044"}, {"value", 0}}});
    const std::string state = dir_ + "/state";
    const auto before = stored(state);
    Result r = run({"--state", state, "--board", board, "import", file});
    EXPECT_EQ(r.rc, 4) << r.err;
    EXPECT_NE(r.out.find("failed  13060040"), std::string::npos) << r.out;
    // The put back lines name the value from before the import: 10080004 was set to "Fast Boot"
    // and must return to "Normal Boot".
    EXPECT_NE(r.out.find("put back 10080004 \"Boot mode afer G3\": Normal Boot\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("put back 10080003 \"Fast Boot\": Auto\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("put back"), std::string::npos) << r.err;
    EXPECT_EQ(stored(state), before);

    // The same import can be repeated in JSON mode because the rollback left the folder as it was.
    // "changed" still lists the two settings that were briefly set; "restored" and "all_restored"
    // tell that they were undone.
    r = run({"--state", state, "--board", board, "--json", "import", file});
    EXPECT_EQ(r.rc, 4);
    const Json report = Json::parse(r.out, nullptr, false);
    ASSERT_TRUE(report.is_object()) << r.out;
    EXPECT_EQ(report["result"], "rolled back");
    EXPECT_EQ(report["changed"].size(), 2u);
    EXPECT_EQ(report["failed"]["id"], "0x13060040");
    EXPECT_EQ(report["failed"]["calls"][0]["status_name"], "NOT_SET");
    EXPECT_EQ(report["restored"].size(), 2u);
    EXPECT_EQ(report["all_restored"], true);
    EXPECT_EQ(report["exit_code"], 4);
    EXPECT_EQ(stored(state), before);
}

// Settings changed and saved, exported, forgotten (--reset) and imported again: every
// settable item reads as it was exported, in its units.
TEST_F(SettingsProfile, ExportResetImportGivesBackEverySetting) {
    const std::string state = dir_ + "/state";
    // The first element spells out its type because the loop cannot deduce a list type from nested
    // braces alone. Each set is a separate run with --save, so the settings pile up in the state
    // folder. Values may be given loosely: "fast" is stored as "Fast Boot", as the import's output
    // below confirms.
    for (const std::vector<std::string> &set :
         {std::vector<std::string>{"Fast Boot", "Disabled"}, {"Boot mode afer G3", "fast"},
          {"RGB LED S0 Switch", "0"}, {"Native ASPM", "1"}, {"Set Power Save C-state", "on"},
          {"SYS Fan", "on"}}) {
        const Result r = run({"--state", state, "set", set[0], set[1], "--save"});
        ASSERT_EQ(r.rc, 0) << set[0] << "\n" << r.out << r.err;
    }
    const std::string file = dir_ + "/settings.json";
    ASSERT_EQ(run({"--state", state, "export", file}).rc, 0);
    const Json exported = Json::parse(Slurp(file), nullptr, false);
    ASSERT_EQ(run({"--state", state, "--reset"}).rc, 0);
    // This export is taken after the reset to prove that the settings are gone. If --reset had
    // kept them, the import would have nothing to restore and the final comparison would mean
    // nothing.
    Result r = run({"--state", state, "export", dir_ + "/defaults.json"});
    ASSERT_EQ(r.rc, 0);
    ASSERT_NE(Json::parse(Slurp(dir_ + "/defaults.json"), nullptr, false)["items"], exported["items"])
        << "the reset must forget the settings";

    r = run({"--state", state, "import", file});
    ASSERT_EQ(r.rc, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("changed 10080004 \"Boot mode afer G3\": Normal Boot -> Fast Boot\n"), std::string::npos)
        << r.out;
    ASSERT_EQ(run({"--state", state, "export", dir_ + "/again.json"}).rc, 0);
    const Json again = Json::parse(Slurp(dir_ + "/again.json"), nullptr, false);
    // The sizes are asserted first because the loop indexes both arrays with the same i. Going
    // item by item makes a failure show the one setting that differs, and it also requires both
    // exports to list items in the same order.
    ASSERT_EQ(again["items"].size(), exported["items"].size());
    for (size_t i = 0; i < again["items"].size(); ++i) EXPECT_EQ(again["items"][i], exported["items"][i]);
}

// Import takes what set takes, reads every change back in a fresh run and says which
// did not take effect.
TEST_F(SettingsProfile, ImportTakesWhatSetTakesAndReadsItBack) {
    const std::string state = dir_ + "/state";
    // The values are written as a person would type them for set: a voltage with its unit
    // attached, the shortened choice "dis" for "Disabled", and a ratio in the # form.
    const std::string file = profile("volts.json", {{{"id", "0x0302001B"}, {"label", "DRAM Voltage"}, {"value", "1.35V"}},
                                                    {{"id", "0x10080003"}, {"value", "dis"}},
                                                    {{"id", "0x03060013"}, {"value", "#20"}}});
    // The sets themselves succeed here, so nothing is rolled back. Code 6 comes from the later
    // read-back in a fresh run, where the voltage is 1.200 V again, the value it had before the
    // import, instead of 1.350 V.
    Result r = run({"--state", state, "import", file, "--apply"});
    // The rail and the ratio do not keep a saved value for the next run.
    EXPECT_EQ(r.rc, 6) << r.out << r.err;
    EXPECT_NE(r.out.find("changed 0302001B \"DRAM Voltage\": 1.200 V -> 1.350 V\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("differs 0302001B \"DRAM Voltage\": the save did not take effect (the next run reads 1.200 V)"),
              std::string::npos) << r.out;
    // A value that differs on the next run does not spoil the others: Fast Boot was saved, gets no
    // "differs" line, and the separate get run below reads it as "Disabled".
    EXPECT_EQ(r.out.find("differs 10080003"), std::string::npos) << r.out;
    r = run({"--state", state, "--json", "get", "Fast Boot"});
    EXPECT_EQ(Json::parse(r.out, nullptr, false)["value"], "Disabled");

    // A version 1 file: actual values without units.
    const std::string old = profile("old.json", {{{"id", "0x10080003"}, {"label", "Fast Boot"}, {"value", "Auto"}},
                                                 {{"id", "0x13060040"}, {"value", 0}}},
                                    1);
    // This step depends on the import above, which left Fast Boot at "Disabled"; setting it to
    // "Auto" is therefore a real change. Together with the LED switch that makes the 2 changes
    // expected below.
    r = run({"--state", state, "--json", "import", old});
    EXPECT_EQ(r.rc, 0) << r.out << r.err;
    const Json report = Json::parse(r.out, nullptr, false);
    ASSERT_EQ(report["changed"].size(), 2u) << report;
    EXPECT_EQ(report["changed"][0]["next_run"]["check"], "same");
}

// Checks the shape of the JSON list that scripts depend on. Labels and choices must come out as
// strings or null, since a number there would mean that a pointer from the firmware's descriptor
// had been printed instead of the text it refers to.
TEST_F(SettingsProfile, JsonListHoldsTheDocumentedFieldsAndNoAddresses) {
    const Result r = run({"--volatile", "--json", "list"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const Json list = Json::parse(r.out, nullptr, false);
    ASSERT_TRUE(list.is_object()) << r.out;
    ASSERT_TRUE(list["internal"].is_array());
    bool saw_choice = false;
    for (const Json &item : list["items"]) {
        for (const char *key : {"index", "id", "label", "shape", "status", "status_name", "group",
                                "read_only", "write_only", "internal", "settable", "descriptor"})
            EXPECT_TRUE(item.contains(key)) << key << " missing in " << item;
        EXPECT_TRUE(item["id"].is_string());
        EXPECT_TRUE(item["label"].is_string() || item["label"].is_null()) << item;
        EXPECT_EQ(item["descriptor"]["label"], item["label"]) << "a text, not an address";
        EXPECT_FALSE(item["descriptor"]["options"].is_number()) << item;
        EXPECT_TRUE(item["group"]["name"].is_string()) << item;
        EXPECT_TRUE(item.contains("value")) << item;
        EXPECT_TRUE(item.contains("unit")) << item;
        EXPECT_TRUE(item["text"].is_string()) << item;
        EXPECT_TRUE(item["family"].is_string()) << item;
        if (item["shape"] == "choice") {
            saw_choice = true;
            ASSERT_TRUE(item["choices"].is_array());
            // Unlabelled positions of a choice list are null, never an address.
            for (const Json &o : item["choices"]) EXPECT_TRUE(o.is_string() || o.is_null()) << item;
            EXPECT_EQ(item["descriptor"]["options"], item["choices"]);
            // "position" is an index into "choices", which is why unlabelled positions stay in the
            // array as null: dropping them would shift the later ones. In ["Disabled", "Auto"],
            // "Auto" is position 1.
            EXPECT_EQ(item["choices"][item["position"].get<size_t>()], item["value"]);
        }
    }
    // Guards against an empty pass: if no item had the shape "choice", the checks inside that
    // branch would not have run at all.
    EXPECT_TRUE(saw_choice);
    // Stays null if no item carries the label. Indexing a null value by key yields null, so the
    // first comparison below then fails as an ordinary test failure.
    Json fast;
    for (const Json &item : list["items"])
        if (item["label"] == "Fast Boot") fast = item;
    EXPECT_EQ(fast["label"], "Fast Boot");
    EXPECT_EQ(fast["choices"], Json::parse(R"(["Disabled", "Auto"])"));
    EXPECT_EQ(fast["setting"], "Auto");
    EXPECT_EQ(fast["group"]["name"], "boot");
    EXPECT_EQ(fast["settable"], true);
    EXPECT_EQ(list["items"][1]["read_only"], true);
}

TEST_F(SettingsProfile, ListGroupsItemsWithinEightyColumns) {
    Result r = run({"--volatile", "list"});
    ASSERT_EQ(r.rc, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) EXPECT_LE(columns(line), 80u) << line;
    // The newlines around each heading make it match only as a whole line. The expected order
    // follows the group codes: 0x00, then 0x10, then 0x13.
    const size_t general = r.out.find("\nGeneral (0x00)\n"), boot = r.out.find("\nBoot (0x10)\n"),
                 lighting = r.out.find("\nLighting (0x13)\n");
    ASSERT_NE(general, std::string::npos) << r.out;
    ASSERT_NE(boot, std::string::npos) << r.out;
    ASSERT_NE(lighting, std::string::npos) << r.out;
    EXPECT_LT(general, boot);
    EXPECT_LT(boot, lighting);
    // The item must lie between the Boot and Lighting headings. If it is missing, find() returns
    // npos, the largest size_t, which passes the first comparison but fails the second.
    const size_t fast = r.out.find("\n10080003 ");
    EXPECT_GT(fast, boot);
    EXPECT_LT(fast, lighting);
    EXPECT_NE(r.out.find("\n00060001  ro  Item flag"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n10070002  wo  Enter Bios"), std::string::npos) << r.out;

    // A group can be named by its heading or by its code, as the 0x10 run below shows. Each filter
    // is checked by the absence of an item from the other group.
    r = run({"--volatile", "list", "--group", "Lighting"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("13060040"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("10080003"), std::string::npos) << r.out;
    EXPECT_EQ(run({"--volatile", "list", "--group", "0x10"}).out.find("13060040"), std::string::npos);
    r = run({"--volatile", "list", "--group", "disco"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("unknown group \"disco\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: brindlectl [options] list [--group NAME]"), std::string::npos) << r.err;
}

// Every label whole on its item's line; the value in its units; the range or the
// choices on an indented line under it, only when the item has them.
TEST_F(SettingsProfile, ListShowsWholeLabelsValuesInUnitsAndRangesUnderThem) {
    const Result text = run({"--volatile", "list"});
    ASSERT_EQ(text.rc, 0) << text.err;
    const Result json = run({"--volatile", "--json", "list"});
    const Json list = Json::parse(json.out, nullptr, false);
    ASSERT_TRUE(list.is_object()) << json.out;
    for (const Json &item : list["items"]) {
        // JSON ids carry a "0x" prefix that the text list leaves out, so "0x10080003" is looked up
        // as "10080003".
        const std::string id = item["id"].get<std::string>().substr(2);
        const std::vector<std::string> block = block_of(text.out, id);
        ASSERT_FALSE(block.empty()) << id << " missing in\n" << text.out;
        if (item["label"].is_string())
            EXPECT_NE(block[0].find("  " + item["label"].get<std::string>()), std::string::npos)
                << "label cut: " << block[0];
        EXPECT_EQ(block[0].find("..."), std::string::npos) << block[0];
        // Keeps line breaks and indentation, so it suits searches for short pieces that fit on one
        // line. Longer text that may wrap has to be joined first, as is done for the choices.
        std::string details;
        for (size_t i = 1; i < block.size(); ++i) {
            EXPECT_EQ(block[i].rfind("                ", 0), 0u) << "detail lines are indented: " << block[i];
            details += block[i] + "\n";
        }
        if (item["shape"] == "choice") {
            std::string choices;
            for (const Json &o : item["choices"])
                if (o.is_string()) choices += (choices.empty() ? "" : ", ") + o.get<std::string>();
            // Wrapped choices break after a comma: join the lines back.
            std::string joined;
            // Strips each line's indentation and joins with one space, so "choices A," followed by
            // "B" becomes "choices A, B" and matches the list built from the JSON.
            for (size_t i = 1; i < block.size(); ++i)
                joined += (joined.empty() ? "" : " ") + block[i].substr(block[i].find_first_not_of(' '));
            EXPECT_NE(joined.find("choices " + choices), std::string::npos) << joined;
        } else if (item["shape"] == "range") {
            EXPECT_NE(details.find("range "), std::string::npos) << id << "\n" << details;
        }
        // The family's detail line under the item, when it has one.
        const std::string detail = item["detail"];
        // Only the first 24 characters are searched for, because a long detail may wrap and would
        // then not be found whole. An item with no detail, no note and a text of at most 16
        // characters must take a single line.
        if (!detail.empty())
            EXPECT_NE(details.find(detail.substr(0, 24)), std::string::npos) << id << "\n" << details;
        else if (!item.contains("note") && item["text"] == item["text"].get<std::string>().substr(0, 16))
            EXPECT_EQ(block.size(), 1u) << "no range, no second line: " << block[1];
    }
    const std::string all = text.out;
    auto line_of = [&](const std::string &id) { return block_of(all, id); };
    // Readings in their units with their limits; a ratio with its frequency.
    EXPECT_NE(line_of("06030012")[0].find(" \u00B0C"), std::string::npos) << line_of("06030012")[0];
    EXPECT_NE(line_of("06030012")[1].find("limits 35.0 \u00B0C .. 105.0 \u00B0C"), std::string::npos);
    EXPECT_NE(line_of("06040013")[0].find("1500 rpm"), std::string::npos);
    const std::vector<std::string> ratio = line_of("03060013");
    std::string ratio_text;
    for (const std::string &l : ratio) ratio_text += l + "\n";
    // The ratio is shown with the frequency it results in: 57 times the 100 MHz base is 5700 MHz.
    // The column further down holds a shorter form without the base.
    EXPECT_NE(ratio_text.find("57 (5700 MHz at 100 MHz)"), std::string::npos) << ratio_text;
    EXPECT_NE(ratio_text.find("range 30 .. 85\n"), std::string::npos) << ratio_text;
    EXPECT_NE(ratio[0].find("OK"), std::string::npos) << ratio[0];
    const std::vector<std::string> voltage = line_of("030D0012");
    ASSERT_GE(voltage.size(), 2u);
    EXPECT_NE(voltage[1].find("offset=0 mV, target=none, mode=adaptive"), std::string::npos) << voltage[1];
    const std::vector<std::string> clock = line_of("03010011");
    ASSERT_EQ(clock.size(), 2u);
    EXPECT_NE(clock[0].find("40.00 MHz"), std::string::npos) << clock[0];
    EXPECT_NE(clock[1].find("range 40.00 MHz .. 538.00 MHz, step 0.01 MHz"), std::string::npos) << clock[1];
    // A ratio and a voltage list show a brief value in the column.
    EXPECT_NE(ratio[0].find(" 57 (5700 MHz) "), std::string::npos) << ratio[0];
    EXPECT_NE(voltage[0].find(" +0 mV, adaptive "), std::string::npos) << voltage[0];
    const std::vector<std::string> gpu = line_of("0406002C");
    ASSERT_GE(gpu.size(), 2u);
    EXPECT_NE(gpu[0].find(" not written "), std::string::npos) << gpu[0];
    std::string gpu_text;
    // The note can wrap, so the lines are stripped and joined by single spaces before the search.
    for (const std::string &l : gpu) gpu_text += l.substr(l.find_first_not_of(' ')) + " ";
    EXPECT_NE(gpu_text.find("note nothing written yet: the host supplies this value"), std::string::npos) << gpu_text;
    const std::vector<std::string> switched = line_of("00070005");
    ASSERT_EQ(switched.size(), 2u);
    EXPECT_NE(switched[0].find(" 0 (off) "), std::string::npos) << switched[0];
    EXPECT_EQ(switched[1], "                range 0 .. 1");
    // Marks and statuses: write-only with no value, internal items by id.
    EXPECT_NE(line_of("11060007")[0].find("  wo  Watch Dog Timer"), std::string::npos);
    EXPECT_NE(line_of("11060007")[0].find("UNSUPPORTED"), std::string::npos);
    // Internal items stand in their own JSON array and not among "items", so the loop above does
    // not cover them. The text list still shows them, marked "in".
    for (const Json &hidden : list["internal"]) {
        const std::vector<std::string> in = line_of(hidden["id"].get<std::string>().substr(2));
        ASSERT_FALSE(in.empty()) << hidden;
        EXPECT_NE(in[0].find("  in  (internal to the firmware"), std::string::npos) << in[0];
    }
}

// Errors in a board profile must give the full dotted path to the key, so that a mistake deep in a
// nested file can be found. The tool stops before listing anything, hence the empty stdout.
TEST_F(SettingsProfile, MalformedBoardProfileNamesTheKey) {
    struct Case {
        const char *profile, *says;
    };
    const Case cases[] = {
        {R"({"acpi": 5})", R"(board profile: "acpi" must be an object, not a number)"},
        {R"({"variables": {"store": {"Setup": {"bytes": {"0x02": "on"}}}}})",
         R"(board profile: "variables.store.Setup.bytes.0x02" must be a number, not the string "on")"},
        {R"({"clok": {}})", R"(board profile: unknown key "clok")"},
    };
    for (const Case &c : cases) {
        // Written as raw text because the cases are strings, not Json values. The temporary stream
        // closes before the run starts and truncates the previous case.
        std::ofstream(dir_ + "/bad.json") << c.profile;
        const Result r = run({"--volatile", "--board", dir_ + "/bad.json", "list"});
        EXPECT_EQ(r.rc, 1) << c.profile;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// Inputs the plain i386 tool crashed on: a settings file nested 60 000 deep, and a
// 40-byte variable state file whose name length wraps when doubled in 32 bits. Both are
// refused by name with what was over, and the tool exits with its error code.
TEST_F(SettingsProfile, ADeepSettingsFileAndADamagedStateFileAreRefusedByName) {
    const std::string deep = dir_ + "/deep.json";
    // The brackets balance and the text is well-formed JSON, so only the nesting depth can be the
    // reason for the refusal. The message must give the limit and the byte where it was passed.
    std::ofstream(deep) << R"({"items": [{"id": "0x10080003", "value": )" << std::string(60000, '[')
                        << std::string(60000, ']') << "}]}";
    Result r = run({"--volatile", "import", deep});
    EXPECT_EQ(r.rc, 3) << r.err;
    EXPECT_NE(r.err.find("import " + deep + ": nested deeper than 64 levels at byte "), std::string::npos) << r.err;

    const std::string state = dir_ + "/damaged";
    ASSERT_TRUE(std::filesystem::create_directory(state));
    // The elements not listed are zero. The cast is needed because 0x80 does not fit a signed char
    // and would be a narrowing error in braces. The length reported below, 0x80000002, doubles to
    // 0x100000004, of which 32 bits keep only 4: a size check made after doubling would accept it.
    const char blob[40] = {'U', 'V', 'S', '1', 1, 0, 0, 0, 2, 0, 0, char(0x80)};
    // Saved whole (its manifest entry and digest match): only the parse can refuse it.
    vboard::StateStore store;
    store.set_folder(state);
    store.stage("uefi_variables", std::vector<uint8_t>(blob, blob + sizeof blob));
    std::string error;
    ASSERT_TRUE(store.commit(error)) << error;
    r = run({"--state", state, "list"});
    EXPECT_EQ(r.rc, 1) << r.err;
    // The message is matched in two pieces because the file name has a part between
    // "uefi_variables-" and ".nv" that the test does not fix.
    EXPECT_NE(r.err.find("state file " + state + "/uefi_variables-"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(".nv: variable 1: name length (UTF-16 units) "
                         "0x80000002 is more than the limit 0x400"),
              std::string::npos)
        << r.err;
}

}  // namespace
