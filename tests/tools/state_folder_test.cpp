// The state folder shared by both tools: two brindlectl saves at once end in one of
// their results, a save that fails is an error of both tools, and a damaged flash file
// is refused by the first run that reads the flash.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/tool_run.h"

namespace {

using testsupport::Slurp;

class StateFolder : public testsupport::TempFolderTest {
protected:
    StateFolder() : TempFolderTest("state-folder-test") {}
    testsupport::ToolResult brindlectl(const std::vector<std::string> &args) {
        return testsupport::SpawnTool(BRINDLECTL_PATH, args, dir_, {"BRINDLE_STATE="});
    }
    testsupport::ToolResult tansyflash(const std::vector<std::string> &args) {
        return testsupport::SpawnTool(TANSYFLASH_PATH, args, dir_, {"BRINDLE_STATE="});
    }
    // The saved state, byte for byte: the manifest names every file by its digest.
    std::string saved(const std::string &state) { return Slurp(dir_ + "/" + state + "/state.json"); }
};

TEST_F(StateFolder, TwoSavesAtOnceEndInOneOfTheirResults) {
    const std::vector<std::string> disabled = {"set", "Fast Boot", "Disabled", "--save"};
    const std::vector<std::string> autoboot = {"set", "Fast Boot", "Auto", "--save"};
    auto in = [](const char *state, std::vector<std::string> args) {
        args.insert(args.begin(), {"--state", state});
        return args;
    };
    ASSERT_EQ(brindlectl(in("first", {"set", "Boot mode afer G3", "Fast Boot", "--save"})).rc, 0);
    ASSERT_EQ(std::system(("cd '" + dir_ + "' && cp -a first da && cp -a first ad && cp -a first both").c_str()), 0);
    ASSERT_EQ(brindlectl(in("da", disabled)).rc, 0);
    ASSERT_EQ(brindlectl(in("da", autoboot)).rc, 0);
    ASSERT_EQ(brindlectl(in("ad", autoboot)).rc, 0);
    ASSERT_EQ(brindlectl(in("ad", disabled)).rc, 0);
    ASSERT_NE(saved("da"), saved("ad"));
    for (int round = 0; round < 3; ++round) {
        const pid_t one = testsupport::StartTool(BRINDLECTL_PATH, in("both", disabled), dir_);
        const pid_t two = testsupport::StartTool(BRINDLECTL_PATH, in("both", autoboot), dir_);
        EXPECT_EQ(testsupport::WaitTool(one), 0);
        EXPECT_EQ(testsupport::WaitTool(two), 0);
        const std::string both = saved("both");
        EXPECT_TRUE(both == saved("da") || both == saved("ad")) << both;
    }
}

TEST_F(StateFolder, AFailedSaveIsAnErrorOfBothTools) {
    ASSERT_EQ(brindlectl({"--state", "s", "set", "Fast Boot", "Auto", "--save"}).rc, 0);
    const std::string before = Slurp(dir_ + "/s/state.json");
    ASSERT_EQ(::mkdir((dir_ + "/s/state.json.tmp").c_str(), 0755), 0);
    testsupport::ToolResult r = brindlectl({"--state", "s", "set", "Fast Boot", "Disabled", "--save"});
    EXPECT_NE(r.rc, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("s/state.json.tmp: Is a directory"), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(dir_ + "/s/state.json"), before);

    r = tansyflash({"--state", "s", "read", "rom.bin"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // One byte of FV_US_MR_ROM changed: there is something to save.
    std::FILE *rom = std::fopen((dir_ + "/rom.bin").c_str(), "r+b");
    ASSERT_NE(rom, nullptr);
    std::fseek(rom, 0xCC0800, SEEK_SET);
    std::fputc(0x5A, rom);
    std::fclose(rom);
    ASSERT_EQ(tansyflash({"make-capsule", "rom.bin", "rom.cap"}).rc, 0);
    r = tansyflash({"--state", "s", "update", "rom.cap"});
    EXPECT_EQ(r.rc, 4) << r.out << r.err;
    EXPECT_NE(r.out.find("s/state.json.tmp: Is a directory"), std::string::npos) << r.out;
    EXPECT_EQ(Slurp(dir_ + "/s/state.json"), before);

    std::FILE *f = std::fopen((dir_ + "/plain").c_str(), "w");
    std::fclose(f);
    r = brindlectl({"--state", "plain", "set", "Fast Boot", "Disabled", "--save"});
    EXPECT_NE(r.rc, 0);
    EXPECT_NE(r.err.find("plain: not a folder"), std::string::npos) << r.err;
}

// brindlectl never reads the flash: a flash file of the right size whose content does
// not match its checksum is left to tansyflash, which refuses it by name before its
// module sees the flash. One of the wrong size is refused by both at once.
TEST_F(StateFolder, ADamagedFlashFileIsRefusedByTheFirstRunThatReadsTheFlash) {
    ASSERT_EQ(tansyflash({"--state", "s", "read", "rom.bin"}).rc, 0);
    ASSERT_EQ(tansyflash({"make-capsule", "rom.bin", "rom.cap"}).rc, 0);
    ASSERT_EQ(tansyflash({"--state", "s", "update", "rom.cap"}).rc, 0);  // the flash saved
    const std::string manifest = saved("s");
    const size_t at = manifest.find("flash-");
    ASSERT_NE(at, std::string::npos) << manifest;
    const std::string flash = "s/" + manifest.substr(at, manifest.find('"', at) - at);
    std::string bytes = Slurp(dir_ + "/" + flash);
    ASSERT_EQ(bytes.size(), 0x1000000u);
    bytes[0x800000] ^= 0x01;
    std::ofstream(dir_ + "/" + flash, std::ios::binary) << bytes;

    testsupport::ToolResult r = brindlectl({"--state", "s", "set", "Fast Boot", "Disabled", "--save"});
    EXPECT_EQ(r.rc, 0) << r.out << r.err;
    EXPECT_EQ(Slurp(dir_ + "/" + flash), bytes) << "left as found";
    r = tansyflash({"--state", "s", "read", "again.bin"});
    EXPECT_EQ(r.rc, 1) << r.out << r.err;
    const std::string refusal = "state file " + flash + ": its content does not match its checksum";
    EXPECT_NE((r.out + r.err).find(refusal), std::string::npos) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("--reset"), std::string::npos) << r.out << r.err;
    EXPECT_NE(std::system(("test -e '" + dir_ + "/again.bin'").c_str()), 0) << "nothing read";

    std::ofstream(dir_ + "/" + flash, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    for (const bool brindle : {true, false}) {
        r = brindle ? brindlectl({"--state", "s", "get", "Fast Boot"}) : tansyflash({"--state", "s", "read", "x.bin"});
        EXPECT_EQ(r.rc, 1) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find("state file " + flash + ": 8388608 bytes"), std::string::npos) << r.err;
    }
}

}  // namespace
