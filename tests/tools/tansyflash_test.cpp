// tansyflash run as a user would run it: read, check, update, make-capsule and signing
// on the virtual board, with the exit codes and closing words that tell success, a
// refusal before writing and a failure after writing began apart.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

struct Result {
    int code;
    std::string out;
};

class Tansyflash : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/tansyflash-test-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    Result run(const std::string &args, bool with_stderr = true) {
        const std::string command = "cd '" + dir_ + "' && '" TANSYFLASH_PATH "' --state state " + args +
                                    (with_stderr ? " 2>&1" : " 2>/dev/null");
        Result r{-1, ""};
        FILE *p = ::popen(command.c_str(), "r");
        if (!p) return r;
        char line[512];
        while (std::fgets(line, sizeof line, p)) r.out += line;
        const int status = ::pclose(p);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }
    std::vector<uint8_t> load(const std::string &name) {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void save(const std::string &name, const std::vector<uint8_t> &bytes) {
        std::ofstream out(dir_ + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    void text(const std::string &name, const std::string &content) {
        std::ofstream(dir_ + "/" + name) << content;
    }
    // --json: stdout alone, which must parse.
    Json run_json(const std::string &args, int &code) {
        const Result r = run("--json " + args, false);
        code = r.code;
        Json j = Json::parse(r.out, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << args << ":\n" << r.out;
        return j;
    }
    // A capsule of the board's current image with one byte of every 4 KiB block
    // of the given ranges flipped.
    void capsule_changing(const std::vector<std::pair<uint32_t, uint32_t>> &ranges, const std::string &name) {
        ASSERT_EQ(run("read rom.bin").code, 0);
        std::vector<uint8_t> rom = load("rom.bin");
        ASSERT_EQ(rom.size(), 0x1000000u);
        for (const auto &[offset, length] : ranges)
            for (uint32_t b = offset; b < offset + length; b += 0x1000) rom[b + 0x123] ^= 0x5A;
        save(name + ".bin", rom);
        ASSERT_EQ(run("make-capsule " + name + ".bin " + name + ".cap").code, 0);
    }
    // Every file of the state folder, by name.
    std::string state_files() {
        return run_shell("cd '" + dir_ + "/state' && for f in $(ls | sort); do echo $f; od -An -tx1 $f | md5sum; done");
    }
    std::string run_shell(const std::string &command) {
        std::string text;
        FILE *p = ::popen(command.c_str(), "r");
        if (!p) return text;
        char line[512];
        while (std::fgets(line, sizeof line, p)) text += line;
        ::pclose(p);
        return text;
    }
    std::string dir_;
};

TEST_F(Tansyflash, ReadCheckUpdateAndTheBoardKeepsTheNewImage) {
    Result r = run("read rom.bin");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("\"Image read successfully completed.\""), std::string::npos) << r.out;
    std::vector<uint8_t> rom = load("rom.bin");
    ASSERT_EQ(rom.size(), 0x1000000u);
    rom[0x700010] ^= 0xFF;
    save("new.bin", rom);
    ASSERT_EQ(run("make-capsule new.bin new.cap").code, 0);
    r = run("update new.cap");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("check: 0x00000000 \"Image validation sucessfully completed. \""), std::string::npos);
    EXPECT_NE(r.out.find("update: 0x00000000 \"BIOS update successfully completed. \""), std::string::npos);
    r = run("read again.bin");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(load("again.bin")[0x700010], rom[0x700010]) << "the state folder keeps the written flash";
}

TEST_F(Tansyflash, ARefusedCapsuleSaysNothingWasWritten) {
    ASSERT_EQ(run("read rom.bin").code, 0);
    ASSERT_EQ(run("make-capsule rom.bin rom.cap").code, 0);
    std::vector<uint8_t> capsule = load("rom.cap");
    capsule[17] = 0x08;  // header size 0x800
    save("bad.cap", capsule);
    const Result r = run("update bad.cap");
    EXPECT_EQ(r.code, 3) << r.out;
    EXPECT_NE(r.out.find("The file format is not correct."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("nothing was written; the board is unchanged"), std::string::npos) << r.out;
    EXPECT_EQ(run("--caller 0x0201 check rom.cap").code, 3);
}

TEST_F(Tansyflash, BlocksThatCannotBeWrittenSayThePartialImageWords) {
    ASSERT_EQ(run("read rom.bin").code, 0);
    std::vector<uint8_t> rom = load("rom.bin");
    rom[0x700010] ^= 0xFF;
    save("new.bin", rom);
    ASSERT_EQ(run("make-capsule new.bin new.cap").code, 0);
    text("faulty.json", R"({"flash": {"faults": {"program": {"0x700": -1}}}})");
    const Result r = run("--board faulty.json update new.cap");
    EXPECT_EQ(r.code, 4) << r.out;
    EXPECT_NE(r.out.find("BIOS update failed: some blocks could not be written."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the flash may hold a partial image: do not power off, run the update again"),
              std::string::npos)
        << r.out;
}

TEST_F(Tansyflash, FlagsByNameReachTheModule) {
    ASSERT_EQ(run("read rom.bin").code, 0);
    ASSERT_EQ(run("make-capsule rom.bin rom.cap").code, 0);
    const Result r = run("--partial check rom.cap");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("\n4 blocks to visit"), std::string::npos) << r.out;
    EXPECT_EQ(run("--bogus check rom.cap").code, 2);
    const Result p = run("precheck 2");
    EXPECT_EQ(p.code, 0);
    EXPECT_NE(p.out.find("result 1"), std::string::npos);
}

TEST_F(Tansyflash, ASignedCapsuleUpdatesABoardThatTrustsTheKeyAndATamperedOneIsRefused) {
    ASSERT_EQ(std::system(("cd '" + dir_ + "' && openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 "
                           "-out private.pem 2>/dev/null && openssl pkey -in private.pem -pubout -out public.pem")
                              .c_str()),
              0);
    text("signed.json", R"({"flash": {"secure_flash": {"verify": "signature", "public_key": "public.pem"}}})");
    ASSERT_EQ(run("read rom.bin").code, 0);
    std::vector<uint8_t> rom = load("rom.bin");
    rom[0x700010] ^= 0xFF;
    save("new.bin", rom);
    const Result made = run("make-capsule new.bin new.cap --key private.pem");
    ASSERT_EQ(made.code, 0) << made.out;
    std::vector<uint8_t> capsule = load("new.cap");
    capsule[0x1000 + 0x900000] ^= 1;
    save("tampered.cap", capsule);
    Result r = run("--board signed.json update tampered.cap");
    EXPECT_EQ(r.code, 3) << r.out;
    EXPECT_NE(r.out.find("\"Security verification failed.\""), std::string::npos) << r.out;
    r = run("--board signed.json update new.cap");
    EXPECT_EQ(r.code, 0) << r.out;
}

// verify names exactly the areas the capsule changed, in text and in JSON, and
// exits 5 when any differ.
TEST_F(Tansyflash, VerifyNamesExactlyTheAreasTheCapsuleChanged) {
    struct Case {
        const char *name;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        std::vector<std::string> differ;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"one", {{0xCC0000, 0x10000}}, {"FV_US_MR_ROM"}},
        {"one_block", {{0x6D5000, 0x1000}}, {"FV_MAIN"}},
        {"three", {{0x590000, 0x1000}, {0xE10000, 0x2000}, {0xFFF000, 0x1000}},
         {"FV_DATA", "FV_FSP_M", "FV_BB"}},
        // The ME region is not read by the module, so a change there is not seen.
        {"unread", {{0x100000, 0x1000}, {0x500000, 0x1000}}, {"NVRAM"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        capsule_changing(c.ranges, c.name);
        const Result r = run(std::string("verify ") + c.name + ".cap");
        EXPECT_EQ(r.code, c.differ.empty() ? 0 : 5) << r.out;
        int code = -1;
        const Json j = run_json(std::string("verify ") + c.name + ".cap", code);
        EXPECT_EQ(code, r.code);
        EXPECT_EQ(j["differing"], Json(c.differ)) << j.dump(1);
        for (const Json &a : j["areas"]) {
            const bool changed = std::find(c.differ.begin(), c.differ.end(), a["name"]) != c.differ.end();
            if (!a["compared"].get<bool>()) continue;
            EXPECT_EQ(a["same"], !changed) << a;
            const std::string line_start = "  " + a["name"].get<std::string>() + " ";
            const size_t at = r.out.find(line_start);
            ASSERT_NE(at, std::string::npos) << r.out;
            const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
            EXPECT_EQ(line.find("differs") != std::string::npos, changed) << line;
        }
        if (c.differ.empty()) {
            EXPECT_NE(r.out.find("the flash holds the capsule's image"), std::string::npos) << r.out;
        } else {
            std::string names;
            for (const std::string &n : c.differ) names += (names.empty() ? "" : ", ") + n;
            EXPECT_NE(r.out.find(std::to_string(c.differ.size()) + (c.differ.size() == 1 ? " area differs: " : " areas differ: ") + names + "\n"),
                      std::string::npos)
                << r.out;
        }
    }
    // A file too short to be a capsule is a tool error, not a comparison.
    save("short.cap", std::vector<uint8_t>(100, 0));
    EXPECT_EQ(run("verify short.cap").code, 1);
}

// --dry-run runs the validation only: the board's flash log holds no write, the saved
// state is the same to the byte, and the flash still differs from the capsule.
TEST_F(Tansyflash, DryRunWritesNothingAndSaysWhatAnUpdateWouldRewrite) {
    capsule_changing({{0xCC0000, 0x10000}, {0x6D5000, 0x1000}}, "new");
    // An update with the board's own image first, so the state folder holds the flash.
    ASSERT_EQ(run("make-capsule rom.bin rom.cap").code, 0);
    ASSERT_EQ(run("update rom.cap").code, 0);
    const std::string before = state_files();
    ASSERT_FALSE(before.empty());
    const Result r = run("update --dry-run new.cap");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("check: 0x00000000 \"Image validation sucessfully completed. \""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" blocks to visit\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("FV_MAIN 1 FV_US_MR_ROM 16\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("flash blocks written: none\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("update:"), std::string::npos) << "the update call is not made: " << r.out;
    int code = -1;
    const Json j = run_json("update --dry-run new.cap", code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(j["dry_run"], true);
    EXPECT_EQ(j["written"], Json::object()) << "the board's flash log has no write";
    EXPECT_EQ(j["would_write"], Json::parse(R"({"FV_MAIN": 1, "FV_US_MR_ROM": 16})"));
    EXPECT_GT(j["blocks"].get<unsigned>(), 17u);
    EXPECT_EQ(state_files(), before);
    EXPECT_EQ(run("verify new.cap").code, 5);
    // Without --dry-run the same capsule is written, and verify then finds it.
    EXPECT_EQ(run("update new.cap").code, 0);
    EXPECT_EQ(run("verify new.cap").code, 0);
    EXPECT_EQ(run("--dry-run check new.cap").code, 2) << "--dry-run belongs to update";
}

// The JSON of every command parses and holds the documented fields; the module's
// messages are its own bytes, trailing blank and all.
TEST_F(Tansyflash, JsonOutputsHoldTheDocumentedFields) {
    capsule_changing({{0xCC0000, 0x1000}}, "new");
    int code = -1;
    Json j = run_json("info", code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(j["command"], "info");
    EXPECT_EQ(j["identity"]["ZEPH_mb"], "NOVA-RIDGE-X900Q-R-K2");
    EXPECT_TRUE(j["software_version"].is_number());
    EXPECT_EQ(j["exit_code"], 0);

    j = run_json("read again.bin", code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(j["calls"][0]["call"], "read");
    EXPECT_EQ(j["calls"][0]["message"], "Image read successfully completed.");
    EXPECT_EQ(j["bytes"], 0x1000000);
    EXPECT_EQ(j["outcome"], "read");

    j = run_json("check new.cap", code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(j["calls"][0]["message"], "Image validation sucessfully completed. ");
    EXPECT_TRUE(j["blocks"].is_number());
    EXPECT_EQ(j["outcome"], "checked");

    j = run_json("update new.cap", code);
    EXPECT_EQ(code, 0);
    ASSERT_EQ(j["calls"].size(), 2u) << j;
    EXPECT_EQ(j["calls"][1]["call"], "update");
    EXPECT_EQ(j["calls"][1]["result"], 0);
    EXPECT_EQ(j["calls"][1]["result_hex"], "0x00000000");
    EXPECT_EQ(j["calls"][1]["message"], "BIOS update successfully completed. ");
    EXPECT_GE(j["written"]["FV_US_MR_ROM"].get<unsigned>(), 1u) << j["written"];
    EXPECT_TRUE(j["elapsed_seconds"].is_number());
    for (const char *key : {"command", "capsule", "flags", "blocks", "outcome", "exit_code"})
        EXPECT_TRUE(j.contains(key)) << key << " in " << j;
    EXPECT_EQ(j["outcome"], "updated");

    std::vector<uint8_t> capsule = load("new.cap");
    capsule[17] = 0x08;
    save("bad.cap", capsule);
    j = run_json("update bad.cap", code);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(j["outcome"], "refused");
    EXPECT_EQ(j["exit_code"], 3);
    EXPECT_NE(j["calls"][0]["message"].get<std::string>().find("The file format is not correct."), std::string::npos);
    EXPECT_FALSE(j.contains("written"));
}

// --quiet keeps the outcome line and, on a refusal, the module's message.
TEST_F(Tansyflash, QuietPrintsTheOutcomeAndARefusalsMessage) {
    capsule_changing({{0xCC0000, 0x1000}}, "new");
    Result r = run("--quiet update new.cap");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("updated: ", 0), 0u) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    std::vector<uint8_t> capsule = load("new.cap");
    capsule[17] = 0x08;
    save("bad.cap", capsule);
    r = run("--quiet check bad.cap");
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.out.find("check: 0x"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("refused: nothing was written; the board is unchanged\n"), std::string::npos) << r.out;
}

// --help: every command with an example, on stdout, exit 0.
TEST_F(Tansyflash, HelpListsEveryCommandWithAnExample) {
    const Result r = run("--help", false);
    EXPECT_EQ(r.code, 0);
    for (const char *command : {"info", "read", "precheck", "check", "update", "update --dry-run", "verify", "make-capsule"})
        EXPECT_TRUE(r.out.find(std::string("  tansyflash ") + command + " ") != std::string::npos ||
                    r.out.find(std::string("  tansyflash ") + command + "\n") != std::string::npos)
            << command;
}

}  // namespace
