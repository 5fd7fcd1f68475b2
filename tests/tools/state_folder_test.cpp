// The state folder shared by both tools: two brindlectl saves at once end in one of
// their results, and a save that fails is an error of both tools.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
