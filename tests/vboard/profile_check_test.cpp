// Board profile checking: overrides that do not fit the default profile are refused
// with the key path and what was expected, before the board is rebuilt; the shapes the
// existing tests and tools use all pass.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "vboard/board.h"
#include "vboard/firmware/variable_store.h"

using vboard::Board;
using vboard::Json;

namespace {

// Feeds JSON overrides to the board's reset and turns the outcome into text: the message of a
// std::runtime_error when they are refused, or an empty string when they are accepted. An
// exception of another type passes through to the test. The tests use this to check the wording of
// refusals, that a refused profile changes nothing, and that valid shapes pass. All resets act on
// the one board from Board::get(), so an accepted profile stays in force until the next reset. The
// last test calls check_profile with defaults of its own and leaves the board alone.
std::string refusal(const char *overrides) {
    try {
        Board::get().reset(Json::parse(overrides));
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return "";
}

TEST(ProfileCheck, RefusalNamesTheKeyAndWhatWasExpected) {
    struct Case {
        // The message is the expected beginning of the refusal, not its whole text, so an entry
        // may stop before a list of keys or a description of the accepted forms.
        const char *overrides, *message;
    };
    const Case cases[] = {
        {R"({"acpi": 5})", R"(board profile: "acpi" must be an object, not a number)"},
        {R"({"fans": {}})", R"(board profile: unknown key "fans" (expected one of: acpi, )"},
        {R"({"acpi": {"rsdp_ofset": 1}})", R"(board profile: unknown key "acpi.rsdp_ofset")"},
        {R"({"clock": {"step": "fast"}})",
         R"(board profile: "clock.step" must be a number, not the string "fast")"},
        {R"({"clock": {"start": null}})",
         R"(board profile: "clock.start" cannot be removed (it must be a number))"},
        {R"({"debug": {"echo": 1}})", R"(board profile: "debug.echo" must be true or false, not a number)"},
        {R"({"msr": {"IA32_PERF": 1}})", R"(board profile: key "msr.IA32_PERF" must be a number)"},
        {R"({"msr": {"0x150": [1]}})", R"(board profile: "msr.0x150" must be a number, not an array)"},
        {R"({"pci": {"00:03.0": {"0x00": true}}})",
         R"(board profile: "pci.00:03.0.0x00" must be a number, not true)"},
        {R"({"variables": {"store": {"Extra": {"guid": 7}}}})",
         R"(board profile: "variables.store.Extra.guid" must be a string, not a number)"},
        {R"({"variables": {"store": {"Setup": {"sise": 4}}}})",
         R"(board profile: unknown key "variables.store.Setup.sise")"},
        {R"({"global_lock": {"holds": [{"from": 0}, {"until": "later"}]}})",
         R"(board profile: "global_lock.holds[1].until" must be )"},
        {R"({"acpi": {"tables_after_fadt": [{"signature": "SSDT", "length": {}}]}})",
         R"(board profile: "acpi.tables_after_fadt[0].length" must be a number, not an object)"},
        {R"([1, 2])", R"(board profile: the file must hold a JSON object, not an array)"},
    };
    // rfind with position 0 can match only at the start of the text, so 0 means "begins with the
    // message". An accepted profile gives an empty string, for which rfind returns npos, and fails
    // the check as well.
    for (const Case &c : cases)
        EXPECT_EQ(refusal(c.overrides).rfind(c.message, 0), 0u)
            << c.overrides << "\n  got: " << refusal(c.overrides);
}

TEST(ProfileCheck, RefusedProfileLeavesTheBoardAsItWas) {
    Board &b = Board::get();
    // An accepted profile comes first, so that there is a known state to compare with after the
    // refusal.
    b.reset(Json::parse(R"({"variables": {"store": {"Setup": {"bytes": {"0x02": 0}}}}})"));
    ASSERT_NE(refusal(R"({"variables": {"store": {"Setup": {"bytes": {"0x02": "on"}}}}})"), "");
    EXPECT_EQ(vboard::Board::get().variables().read("Setup", 2), 0u);
    // The merged profile is checked besides the variable store, since either could have taken the
    // refused value "on" by itself.
    EXPECT_EQ(b.profile()["variables"]["store"]["Setup"]["bytes"]["0x02"], 0);
}

// The board keeps the last few merged profiles: resets taken in turn with several sets
// of overrides (more than it keeps) each build their own, and a refused one is refused
// every time.
TEST(ProfileCheck, ResetsTakenInTurnEachBuildTheirOwnProfile) {
    Board &b = Board::get();
    // Has the right key but a string that is not a number, so the refusal comes from the value's
    // type.
    const char *bad = R"({"pci": {"00:00.0": {"0x54": "ten"}}})";
    // Six sets taken in three rounds bring each one back after five others, so a set is checked
    // both when it is new and when it has been used before.
    for (int round = 0; round < 3; ++round)
        for (uint32_t value = 0; value < 6; ++value) {
            // A value of 3 gives {"pci": {"00:00.0": {"0x54": 3}}}; 0 stands for no override at
            // all.
            const std::string overrides =
                value == 0 ? "{}" : R"({"pci": {"00:00.0": {"0x54": )" + std::to_string(value) + "}}}";
            b.reset(Json::parse(overrides));
            // Without an override the register holds the default profile's 0x10, which none of the
            // values 1 to 5 equals, so a profile left over from another turn would show.
            const uint32_t expected = value == 0 ? 0x10 : value;
            EXPECT_EQ(b.pci.read32(0, 0, 0x54), expected) << overrides << ", round " << round;
            // The merged profile keeps each value in the form it was written in: the default is
            // the string "0x00000010", an override the plain number.
            EXPECT_EQ(b.profile()["pci"]["00:00.0"]["0x54"], value == 0 ? Json("0x00000010") : Json(value));
            // The refusal comes between two good resets, so each later turn also shows that the
            // refused overrides did not leak into the next profile.
            ASSERT_NE(refusal(bad), "") << "round " << round;
            EXPECT_EQ(b.pci.read32(0, 0, 0x54), expected) << "a refused profile leaves the board as it was";
        }
}

TEST(ProfileCheck, TheShapesTheBoardReadsAreAccepted) {
    // A number may be a JSON number or a string such as "0x12348086", and a numeric key may be
    // decimal, as "408" is. Null can drop a whole entry such as "00:02.0" or "PchSetup", whereas
    // clock.start, a fixed number, refuses it.
    const char *const fine[] = {
        R"({"clock": {"start": "0xFFFFFFFE", "step": 5}})",
        R"({"smi_command_port": "0xB0", "pm1": {"enable": 0, "port": "0x0500"}})",
        R"({"acpi": {"dsdt_length": "0x7FFFFFF0", "dsdt_omit": ["RAMB"], "global_lock": "0x11"}})",
        R"({"pci": {"00:02.0": null, "00:03.0": {"0x00": "0x12348086", "0x10": 5}}})",
        R"({"msr": {"0x1A2": "0x1122334455667788", "408": 7}})",
        R"({"memory": {"unmappable": [["0xFF800000", "0x1000"]]}})",
        R"({"variables": {"store": {"PchSetup": null,
            "Extra": {"guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "size": 4, "attributes": 3,
                      "bytes": {"0x01": "0x84"}}}}})",
        R"({"global_lock": {"holds": [{"from": 0, "until": null}, {"from": 10, "until": 25}]}})",
        R"({"flash": {"faults": {"erase": {"0x10": 2}, "program": {"0x11": -1}}, "wxtb": false}})",
        R"({"cmos": {"bytes": {"0x6E": "0x11"}}})",
    };
    for (const char *overrides : fine) EXPECT_EQ(refusal(overrides), "") << overrides;
    // The last accepted overrides are still in force on the shared board, so the defaults are
    // restored for whatever runs next.
    Board::get().reset();
}

// The same rules hold for any section a device adds, read from its defaults alone.
TEST(ProfileCheck, ANewSectionIsCheckedFromItsDefaults) {
    // The defaults alone set the rules. "0x2E" reads as a number, so 46 fits, while "NCT6796"
    // requires a string. Numeric keys under "banks" admit other numeric keys only, "sensors" takes
    // new names whose entries have the known fields, and the single "fans" element is the pattern
    // for every further one.
    const Json defaults = Json::parse(R"({
      "superio": { "port": "0x2E", "present": true, "chip": "NCT6796",
                   "banks": { "0x04": { "0x80": 0 } },
                   "sensors": { "cpu": { "reg": 1, "scale": 8 }, "sys": { "reg": 2, "scale": 8 } },
                   "fans": [ { "rpm": 1200 } ] }
    })");
    struct Case {
        // An empty message marks overrides that must be accepted.
        const char *overrides, *message;
    };
    const Case cases[] = {
        {R"({"superio": {"port": 46, "banks": {"0x07": {"0x30": "0x01"}}}})", ""},
        {R"({"superio": {"sensors": {"gpu": {"reg": 3, "scale": 4}}}})", ""},
        {R"({"superio": {"present": "yes"}})",
         R"(board profile: "superio.present" must be true or false, not the string "yes")"},
        {R"({"superio": {"chip": 6796}})", R"(board profile: "superio.chip" must be a string, not a number)"},
        {R"({"superio": {"sensors": {"gpu": {"register": 3}}}})",
         R"(board profile: unknown key "superio.sensors.gpu.register")"},
        {R"({"superio": {"fans": [{"rpm": 900}, {"rpm": "slow"}]}})",
         R"(board profile: "superio.fans[1].rpm" must be a number, not the string "slow")"},
        {R"({"superio": {"banks": {"bank7": {}}}})", R"(board profile: key "superio.banks.bank7" must be a number)"},
    };
    for (const Case &c : cases) {
        std::string got;
        try {
            // Only the check runs here, with no merge and no rebuild, so a section the board does
            // not have can be tried.
            vboard::check_profile(Json::parse(c.overrides), defaults);
        } catch (const std::runtime_error &e) {
            got = e.what();
        }
        // Acceptance needs its own comparison: every text begins with an empty string, so the
        // prefix test would pass even for a refusal.
        if (*c.message == '\0')
            EXPECT_EQ(got, "") << c.overrides;
        else
            EXPECT_EQ(got.rfind(c.message, 0), 0u) << c.overrides << "\n  got: " << got;
    }
}

}  // namespace
