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
#include "vboard/firmware/variable_store.h"

namespace {

using Json = nlohmann::json;

using Result = testsupport::ToolResult;
using testsupport::Slurp;

// The firmware's variables as a board with this state folder and profile starts.
std::map<std::string, std::vector<uint8_t>> stored(const std::string &state,
                                                   const Json &profile = Json::object()) {
    vboard::Board &b = vboard::Board::get();
    b.set_state_dir(state);
    b.reset(profile);
    std::map<std::string, std::vector<uint8_t>> out;
    for (const auto &[key, var] : vboard::Board::get().variables().all())
        out[vboard::VariableStore::narrow(key.first)] = var.data;
    b.set_state_dir("");
    return out;
}

// Terminal columns of a line of UTF-8 (the degree sign is two bytes, one column).
size_t columns(const std::string &line) {
    size_t n = 0;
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
        if (in && (line.empty() || line[0] != ' ')) break;
        if (line.rfind(id + " ", 0) == 0) in = true;
        if (in) out.push_back(line);
    }
    return out;
}

class SettingsProfile : public testsupport::TempFolderTest {
protected:
    SettingsProfile() : TempFolderTest("brindlectl-profile") {}

    Result run(const std::vector<std::string> &args) {
        return testsupport::SpawnTool(BRINDLECTL_PATH, args, dir_, {"BRINDLE_STATE="});
    }

    std::string write(const std::string &name, const Json &content) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path) << content.dump(2);
        return path;
    }

};

// A board whose firmware settings differ from the default board's. An LED byte also
// keeps a companion switch that is no item of its own, so it stays as the default
// board has it (on): state 3 is "S0 off, companion on".
const Json kChangedBoard = Json::parse(R"({"variables": {"store": {
    "Setup": {"bytes": {"0x02": 0, "0xD16": 1}},
    "SetupLedData": {"bytes": {"0x03": 3}}}}})");

TEST_F(SettingsProfile, ExportThenImportOnAFreshBoardRestoresTheStoredValues) {
    const std::string board = write("changed.json", kChangedBoard);
    const std::string file = dir_ + "/settings.json";
    Result r = run({"--volatile", "--board", board, "export", file});
    ASSERT_EQ(r.rc, 0) << r.err;
    const Json exported = Json::parse(Slurp(file), nullptr, false);
    ASSERT_TRUE(exported.is_object()) << Slurp(file);
    EXPECT_EQ(exported["format"], "brindlectl settings");
    EXPECT_EQ(exported["version"], 1);
    ASSERT_GE(exported["items"].size(), 4u);
    for (const Json &e : exported["items"]) {
        EXPECT_TRUE(e["id"].is_string()) << e;
        EXPECT_TRUE(e["label"].is_string()) << e;
        EXPECT_TRUE(e.contains("value") || e.contains("data")) << e;
        EXPECT_NE(e["id"], "0x00060001") << "read-only items are not exported";
        EXPECT_NE(e["id"], "0x10070002") << "a write-only item has no value to export";
    }
    const std::string state = dir_ + "/fresh";
    const auto before = stored(state);
    ASSERT_NE(before, stored("", kChangedBoard)) << "the two boards must start apart";

    r = run({"--state", state, "import", file});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("changed 10080003 \"Fast Boot\": Auto -> Disabled\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(stored(state), stored("", kChangedBoard));

    r = run({"--state", state, "import", file});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out.find("changed "), std::string::npos) << "nothing left to change: " << r.out;
}

TEST_F(SettingsProfile, OneBadEntryChangesNothing) {
    const Json good = {{"id", "0x10080003"}, {"value", "Disabled"}};
    const Json led = {{"id", "0x13060040"}, {"value", 0}};
    const std::vector<Json> bad = {
        {{"id", "0x10080004"}, {"value", "Sometimes"}},  // not an option
        {{"id", "0x13060044"}, {"value", 2}},            // past the range
        {{"id", "0x10080004"}, {"value", 2}},            // no such position
        {{"id", "0x7F070001"}, {"value", 0}},            // no such item
        {{"id", "0x00060001"}, {"value", 1}},            // read-only
        {{"id", "0x13060044"}, {"value", "on"}},         // not a number
        {{"id", "0x10080003"}, {"value", "Auto"}},       // the same item twice
    };
    const std::string state = dir_ + "/state";
    const auto before = stored(state);
    for (const Json &entry : bad) {
        const std::string file = write("bad.json", {{"items", {good, led, entry}}});
        const Result r = run({"--state", state, "import", file, "--apply"});
        EXPECT_EQ(r.rc, 2) << entry;
        EXPECT_EQ(r.out, "") << entry;
        EXPECT_NE(r.err.find("entry 3: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was changed"), std::string::npos) << r.err;
        EXPECT_EQ(stored(state), before) << entry;
    }
}

TEST_F(SettingsProfile, AFailedThirdSetPutsTheFirstTwoBack) {
    // The firmware keeps the Global Lock, so the LED switch cannot write its byte.
    const std::string board = write("lock.json", Json::parse(R"({"global_lock": {"holds": [{"from": 0}]}})"));
    const std::string file = write("three.json", {{"items",
                                                   {{{"id", "0x10080003"}, {"value", "Disabled"}},
                                                    {{"id", "0x10080004"}, {"value", "Fast Boot"}},
                                                    {{"id", "0x13060040"}, {"value", 0}},
                                                    {{"id", "0x13060044"}, {"value", 0}}}}});
    const std::string state = dir_ + "/state";
    const auto before = stored(state);
    Result r = run({"--state", state, "--board", board, "import", file});
    EXPECT_EQ(r.rc, 3) << r.err;
    EXPECT_NE(r.out.find("failed  13060040"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("put back 10080004 \"Boot mode afer G3\": Normal Boot\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("put back 10080003 \"Fast Boot\": Auto\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("put back"), std::string::npos) << r.err;
    EXPECT_EQ(stored(state), before);

    r = run({"--state", state, "--board", board, "--json", "import", file});
    EXPECT_EQ(r.rc, 3);
    const Json report = Json::parse(r.out, nullptr, false);
    ASSERT_TRUE(report.is_object()) << r.out;
    EXPECT_EQ(report["result"], "rolled back");
    EXPECT_EQ(report["changed"].size(), 2u);
    EXPECT_EQ(report["failed"]["id"], "0x13060040");
    EXPECT_EQ(report["failed"]["status_name"], "NOT_SET");
    EXPECT_EQ(report["restored"].size(), 2u);
    EXPECT_EQ(report["all_restored"], true);
    EXPECT_EQ(stored(state), before);
}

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
        if (item["shape"] == "choice") {
            saw_choice = true;
            ASSERT_TRUE(item["options"].is_array());
            // Unlabelled positions of a choice list are null, never an address.
            for (const Json &o : item["options"]) EXPECT_TRUE(o.is_string() || o.is_null()) << item;
            EXPECT_EQ(item["descriptor"]["options"], item["options"]);
            EXPECT_EQ(item["options"][item["position"].get<size_t>()], item["value"]);
        }
    }
    EXPECT_TRUE(saw_choice);
    Json fast;
    for (const Json &item : list["items"])
        if (item["label"] == "Fast Boot") fast = item;
    EXPECT_EQ(fast["label"], "Fast Boot");
    EXPECT_EQ(fast["options"], Json::parse(R"(["Disabled", "Auto"])"));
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
    const size_t general = r.out.find("\nGeneral (0x00)\n"), boot = r.out.find("\nBoot (0x10)\n"),
                 lighting = r.out.find("\nLighting (0x13)\n");
    ASSERT_NE(general, std::string::npos) << r.out;
    ASSERT_NE(boot, std::string::npos) << r.out;
    ASSERT_NE(lighting, std::string::npos) << r.out;
    EXPECT_LT(general, boot);
    EXPECT_LT(boot, lighting);
    const size_t fast = r.out.find("\n10080003 ");
    EXPECT_GT(fast, boot);
    EXPECT_LT(fast, lighting);
    EXPECT_NE(r.out.find("\n00060001  ro  Item flag"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n10070002  wo  Enter Bios"), std::string::npos) << r.out;

    r = run({"--volatile", "list", "--group", "Lighting"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("13060040"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("10080003"), std::string::npos) << r.out;
    EXPECT_EQ(run({"--volatile", "list", "--group", "0x10"}).out.find("13060040"), std::string::npos);
    r = run({"--volatile", "list", "--group", "disco"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("unknown group \"disco\""), std::string::npos) << r.err;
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
        const std::string id = item["id"].get<std::string>().substr(2);
        const std::vector<std::string> block = block_of(text.out, id);
        ASSERT_FALSE(block.empty()) << id << " missing in\n" << text.out;
        if (item["label"].is_string())
            EXPECT_NE(block[0].find("  " + item["label"].get<std::string>()), std::string::npos)
                << "label cut: " << block[0];
        EXPECT_EQ(block[0].find("..."), std::string::npos) << block[0];
        std::string details;
        for (size_t i = 1; i < block.size(); ++i) {
            EXPECT_EQ(block[i].rfind("                ", 0), 0u) << "detail lines are indented: " << block[i];
            details += block[i] + "\n";
        }
        if (item["shape"] == "choice") {
            std::string choices;
            for (const Json &o : item["options"])
                if (o.is_string()) choices += (choices.empty() ? "" : ", ") + o.get<std::string>();
            // Wrapped choices break after a comma: join the lines back.
            std::string joined;
            for (size_t i = 1; i < block.size(); ++i)
                joined += (joined.empty() ? "" : " ") + block[i].substr(block[i].find_first_not_of(' '));
            EXPECT_NE(joined.find("choices " + choices), std::string::npos) << joined;
        } else if (item["shape"] == "range") {
            EXPECT_NE(details.find("range "), std::string::npos) << id << "\n" << details;
        } else if (item["shape"] == "raw" && item["descriptor"]["count"] == 0 &&
                   !item.contains("text")) {
            EXPECT_EQ(block.size(), 1u) << "no range, no second line: " << block[1];
        }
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
    const std::vector<std::string> switched = line_of("00070005");
    ASSERT_EQ(switched.size(), 2u);
    EXPECT_NE(switched[0].find(" 0 (off) "), std::string::npos) << switched[0];
    EXPECT_EQ(switched[1], "                range 0 .. 1");
    // Marks and statuses: write-only with no value, internal items by id.
    EXPECT_NE(line_of("11060007")[0].find("  wo  Watch Dog Timer"), std::string::npos);
    EXPECT_NE(line_of("11060007")[0].find("UNSUPPORTED"), std::string::npos);
    for (const Json &hidden : list["internal"]) {
        const std::vector<std::string> in = line_of(hidden["id"].get<std::string>().substr(2));
        ASSERT_FALSE(in.empty()) << hidden;
        EXPECT_NE(in[0].find("  in  (internal to the firmware"), std::string::npos) << in[0];
    }
}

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
        std::ofstream(dir_ + "/bad.json") << c.profile;
        const Result r = run({"--volatile", "--board", dir_ + "/bad.json", "list"});
        EXPECT_EQ(r.rc, 2) << c.profile;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

}  // namespace
