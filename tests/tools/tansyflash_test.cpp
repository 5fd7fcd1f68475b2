// tansyflash run as a user would run it: read, check, update, make-capsule and signing
// on the virtual board, with the exit codes and closing words that tell success, a
// refusal before writing and a failure after writing began apart.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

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
    Result run(const std::string &args) {
        const std::string command = "cd '" + dir_ + "' && '" TANSYFLASH_PATH "' --state state " + args + " 2>&1";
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

}  // namespace
