// tansyflash run as a user would run it: read, check, update, make-capsule and signing
// on the virtual board, with the exit codes and closing words that tell success, a
// refusal before writing and a failure after writing began apart.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/tool_run.h"

namespace {

using Json = nlohmann::json;

// Each test runs the real tool as a separate process inside a temp folder of its own and judges it
// by exit code, printed text and the files it leaves. What one run does to the board reaches the
// next only through the state folder under dir_, so the order of runs within a test matters. The
// usual path is to read the board's image, change bytes of it in memory, save it, wrap it with
// make-capsule and hand the capsule to check, update or verify. Helpers use ASSERT, which leaves
// only the helper itself, so a test goes on after a helper has failed.
struct Result {
    // -1 when no exit code was obtained. WEXITSTATUS yields 0 to 255, so -1 can't be mistaken for
    // a code of the tool.
    int code;
    std::string out;
};

class Tansyflash : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char dir[] = "/tmp/tansyflash-test-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        // Set only once the folder exists; every helper builds its paths from it.
        dir_ = dir;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    // The arguments go into a shell command unquoted: the shell splits them at blanks, so file
    // names used in tests must hold no blanks or shell characters. `--state state` is relative to
    // dir_ because of the cd. It comes before args, so a test can name another folder with a
    // second --state, and the later one counts.
    Result run(const std::string &args, bool with_stderr = true) {
        const std::string command = "cd '" + dir_ + "' && '" TANSYFLASH_PATH "' --state state " + args +
                                    (with_stderr ? " 2>&1" : " 2>/dev/null");
        Result r{-1, ""};
        FILE *p = ::popen(command.c_str(), "r");
        if (!p) return r;
        // A line longer than the buffer arrives in several pieces, and appending joins them again,
        // so 512 limits nothing.
        char line[512];
        while (std::fgets(line, sizeof line, p)) r.out += line;
        // pclose waits for the command to end, so the files it wrote can be examined as soon as
        // run returns.
        const int status = ::pclose(p);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }
    std::vector<uint8_t> load(const std::string &name) {
        // One sized read: the flash files are 32 MiB, too many bytes to take one by one.
        std::ifstream in(dir_ + "/" + name, std::ios::binary | std::ios::ate);
        // The stream was opened at its end, so tellg is the file's size. A file that can't be
        // opened gives an empty vector, the same as an empty file; callers that need content check
        // the size or compare with bytes they know.
        std::vector<uint8_t> bytes(in ? size_t(in.tellg()) : 0);
        // Opening at the end left the position there; without going back to 0 the read would get
        // nothing.
        in.seekg(0);
        in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size()));
        return bytes;
    }
    void save(const std::string &name, const std::vector<uint8_t> &bytes) {
        // Opening cuts an existing file to nothing first, so a shorter content leaves no tail of
        // the old one. The stream closes on return, before any later run opens the file.
        std::ofstream out(dir_ + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    void text(const std::string &name, const std::string &content) {
        std::ofstream(dir_ + "/" + name) << content;
    }
    // --json: stdout alone, which must parse.
    Json run_json(const std::string &args, int &code) {
        // stderr is dropped here because a single line of it mixed into stdout would spoil the
        // parse. --json goes in front, so args may begin with further options such as --board.
        const Result r = run("--json " + args, false);
        code = r.code;
        // With exceptions turned off, bad JSON comes back as a discarded value, and the check
        // below can then show the command and its raw output.
        Json j = Json::parse(r.out, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << args << ":\n" << r.out;
        return j;
    }
    // A capsule of the board's current image with one byte of every 4 KiB block
    // of the given ranges flipped.
    void capsule_changing(const std::vector<std::pair<uint32_t, uint32_t>> &ranges, const std::string &name) {
        // Reads the flash as it is now, so the change is relative to what earlier updates left. It
        // also replaces rom.bin, which callers go on to use as the unchanged image.
        ASSERT_EQ(run("read rom.bin").code, 0);
        std::vector<uint8_t> rom = load("rom.bin");
        ASSERT_EQ(rom.size(), 0x1000000u);
        // One byte per 4 KiB block is enough to make the whole block differ, and XOR with a
        // nonzero value changes it whatever it was. For {0xCC0000, 0x10000} the loop touches
        // 0xCC0123, 0xCC1123 and so on up to 0xCCF123: 16 blocks. Offsets are expected at the
        // start of a block.
        for (const auto &[offset, length] : ranges)
            for (uint32_t b = offset; b < offset + length; b += 0x1000) rom[b + 0x123] ^= 0x5A;
        // Leaves name.bin and name.cap in the folder; the name goes through the shell, so it must
        // be a plain word.
        save(name + ".bin", rom);
        ASSERT_EQ(run("make-capsule " + name + ".bin " + name + ".cap").code, 0);
    }
    // Every file of the state folder, by name.
    std::string state_files() {
        // Each file gives two lines, its path and its digest, sorted so that two listings can be
        // compared as strings. The lock file is left out because it tells who holds the folder,
        // not what is saved. Without a state folder the result is empty.
        return run_shell("cd '" + dir_ + "/state' && find . -type f ! -name lock | sort | "
                         "while read f; do echo $f; md5sum < $f; done");
    }
    // Returns stdout only; the command's exit status is dropped, so a failing command shows up
    // just as missing text.
    std::string run_shell(const std::string &command) {
        std::string text;
        FILE *p = ::popen(command.c_str(), "r");
        if (!p) return text;
        char line[512];
        while (std::fgets(line, sizeof line, p)) text += line;
        ::pclose(p);
        return text;
    }
    // The board's own image (rom.bin, rom.cap) written once, so that the state folder
    // holds the flash; other.cap carries another board's identity block.
    void own_state() {
        // Reading comes first because the capsule must hold this board's own image: the update
        // then passes the board check and leaves the content as it was.
        ASSERT_EQ(run("read rom.bin").code, 0);
        ASSERT_EQ(run("make-capsule rom.bin rom.cap").code, 0);
        ASSERT_EQ(run("update rom.cap").code, 0);
        std::vector<uint8_t> rom = load("rom.bin");
        const std::string own = "NOVA-RIDGE-X900Q-R-K2";
        // Only the part from 0xF00000 on is searched, so a match lower in the image is not the one
        // that gets changed.
        const auto at = std::search(rom.begin() + 0xF00000, rom.end(), own.begin(), own.end());
        // Must stop here when nothing was found, since the next line writes through the iterator.
        ASSERT_NE(at, rom.end());
        // Four letters replace four letters, so the name becomes TERN-RIDGE-X900Q-R-K2 and no
        // other byte moves. rom.bin on disk is untouched.
        std::copy_n("TERN", 4, at);
        save("other.bin", rom);
        ASSERT_EQ(run("make-capsule other.bin other.cap").code, 0);
    }
    // The flash file the state folder's manifest names.
    std::vector<uint8_t> saved_flash() {
        // The file name is looked up each time because it changes with the content. There must
        // have been a saved update before, or the manifest has no flash entry to follow.
        const Json manifest = Json::parse(load_text("state/state.json"));
        return load("state/" + manifest["files"]["flash"]["file"].get<std::string>());
    }
    std::string load_text(const std::string &name) {
        const std::vector<uint8_t> bytes = load(name);
        return std::string(bytes.begin(), bytes.end());
    }
    // A plain substring search, byte for byte: blanks, quotes and line ends in the expected text
    // all count.
    bool has(const Result &r, const std::string &text) { return r.out.find(text) != std::string::npos; }
    std::string dir_;
};

TEST_F(Tansyflash, ReadCheckUpdateAndTheBoardKeepsTheNewImage) {
    Result r = run("read rom.bin");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("\"Image read successfully completed.\""), std::string::npos) << r.out;
    std::vector<uint8_t> rom = load("rom.bin");
    ASSERT_EQ(rom.size(), 0x1000000u);
    // XOR with 0xFF turns every bit of the byte, so it differs from the old one whatever the board
    // holds there.
    rom[0x700010] ^= 0xFF;
    save("new.bin", rom);
    ASSERT_EQ(run("make-capsule new.bin new.cap").code, 0);
    r = run("update new.cap");
    EXPECT_EQ(r.code, 0) << r.out;
    // The message is compared as the module words it, with its spelling and the blank before the
    // closing quote.
    EXPECT_NE(r.out.find("check: 0x00000000 \"Image validation sucessfully completed. \""), std::string::npos);
    EXPECT_NE(r.out.find("update: 0x00000000 \"BIOS update successfully completed. \""), std::string::npos);
    // A new process does this read, so the changed byte can only come from what the update saved
    // on disk.
    r = run("read again.bin");
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(load("again.bin")[0x700010], rom[0x700010]) << "the state folder keeps the written flash";
}

TEST_F(Tansyflash, ARefusedCapsuleSaysNothingWasWritten) {
    ASSERT_EQ(run("read rom.bin").code, 0);
    ASSERT_EQ(run("make-capsule rom.bin rom.cap").code, 0);
    std::vector<uint8_t> capsule = load("rom.cap");
    capsule[17] = 0x08;  // header size 0x800
    // The file keeps its full length, so the refusal comes from the header field and not from the
    // size check.
    save("bad.cap", capsule);
    const Result r = run("update bad.cap");
    EXPECT_EQ(r.code, 3) << r.out;
    EXPECT_NE(r.out.find("The file format is not correct."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("nothing was written; the board is unchanged"), std::string::npos) << r.out;
    // The intact capsule is used here, so the caller value alone is what gets refused.
    EXPECT_EQ(run("--caller 0x0201 check rom.cap").code, 3);
}

TEST_F(Tansyflash, BlocksThatCannotBeWrittenSayThePartialImageWords) {
    ASSERT_EQ(run("read rom.bin").code, 0);
    std::vector<uint8_t> rom = load("rom.bin");
    rom[0x700010] ^= 0xFF;
    save("new.bin", rom);
    ASSERT_EQ(run("make-capsule new.bin new.cap").code, 0);
    // The fault is keyed by 4 KiB block: the changed byte at 0x700010 lies in block 0x700010 /
    // 0x1000 = 0x700, so this update is bound to meet it.
    text("faulty.json", R"({"flash": {"faults": {"program": {"0x700": -1}}}})");
    const Result r = run("--board faulty.json update new.cap");
    // 4 and not 3: writing had begun, so the tool can no longer say that the board is unchanged.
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
    // The line break in front ties the number to the start of a line; without it "14 blocks to
    // visit" would match too.
    EXPECT_NE(r.out.find("\n4 blocks to visit"), std::string::npos) << r.out;
    const Result bogus = run("--bogus check rom.cap");
    EXPECT_EQ(bogus.code, 2);
    EXPECT_NE(bogus.out.find("unknown option \"--bogus\""), std::string::npos) << bogus.out;
    const Result p = run("precheck 2");
    // The module's own answer, 1 here, is printed as a result and does not become the exit code.
    EXPECT_EQ(p.code, 0);
    EXPECT_NE(p.out.find("result 1"), std::string::npos);
}

TEST_F(Tansyflash, ASignedCapsuleUpdatesABoardThatTrustsTheKeyAndATamperedOneIsRefused) {
    // A new key pair for each run of the test, made by the openssl command, which must be on the
    // PATH. Only the public half is named in the board file below.
    ASSERT_EQ(std::system(("cd '" + dir_ + "' && openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 "
                           "-out private.pem 2>/dev/null && openssl pkey -in private.pem -pubout -out public.pem")
                              .c_str()),
              0);
    // The key is given by a bare file name; the board file, the key and the tool's working folder
    // are all dir_.
    text("signed.json", R"({"flash": {"secure_flash": {"verify": "signature", "public_key": "public.pem"}}})");
    ASSERT_EQ(run("read rom.bin").code, 0);
    std::vector<uint8_t> rom = load("rom.bin");
    rom[0x700010] ^= 0xFF;
    save("new.bin", rom);
    const Result made = run("make-capsule new.bin new.cap --key private.pem");
    ASSERT_EQ(made.code, 0) << made.out;
    std::vector<uint8_t> capsule = load("new.cap");
    // The image starts after a header of 0x1000 bytes, so this is image offset 0x900000. The bit
    // is flipped after signing, which is what makes the signature wrong.
    capsule[0x1000 + 0x900000] ^= 1;
    save("tampered.cap", capsule);
    // The tampered capsule goes first, while the board still holds its old image. The same board
    // then takes the genuine one, which shows that the refusal was about the content and not about
    // the key or the policy.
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
        // Also the stem of the capsule's file name.
        const char *name;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        // In the order the tool lists them, since the JSON array is compared element by element.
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
    // Nothing in this loop writes the flash, so every capsule is built from, and compared with,
    // the same board image.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        capsule_changing(c.ranges, c.name);
        const Result r = run(std::string("verify ") + c.name + ".cap");
        // An empty list of differing areas stands for exit 0, any other for 5. In "unread" two
        // ranges are changed but one area is expected, because 0x100000 falls in the part that is
        // not compared.
        EXPECT_EQ(r.code, c.differ.empty() ? 0 : 5) << r.out;
        int code = -1;
        const Json j = run_json(std::string("verify ") + c.name + ".cap", code);
        EXPECT_EQ(code, r.code);
        // An empty vector becomes the array [], not null, so the "none" case also requires the
        // field to be present as an array.
        EXPECT_EQ(j["differing"], Json(c.differ)) << j.dump(1);
        for (const Json &a : j["areas"]) {
            const bool changed = std::find(c.differ.begin(), c.differ.end(), a["name"]) != c.differ.end();
            // An area that was not compared has no verdict to test, in the JSON or in the text.
            if (!a["compared"].get<bool>()) continue;
            EXPECT_EQ(a["same"], !changed) << a;
            // Blanks on both sides keep a name from matching inside a longer one that starts or
            // ends the same way.
            const std::string line_start = "  " + a["name"].get<std::string>() + " ";
            const size_t at = r.out.find(line_start);
            ASSERT_NE(at, std::string::npos) << r.out;
            // Cut at the line end, so that "differs" on the next area's line isn't counted for
            // this one.
            const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
            EXPECT_EQ(line.find("differs") != std::string::npos, changed) << line;
        }
        if (c.differ.empty()) {
            EXPECT_NE(r.out.find("the flash holds the capsule's image"), std::string::npos) << r.out;
        } else {
            std::string names;
            for (const std::string &n : c.differ) names += (names.empty() ? "" : ", ") + n;
            // Builds the whole closing line, singular or plural: "three" gives "3 areas differ:
            // FV_DATA, FV_FSP_M, FV_BB". The line break at the end makes sure no further name
            // follows.
            EXPECT_NE(r.out.find(std::to_string(c.differ.size()) + (c.differ.size() == 1 ? " area differs: " : " areas differ: ") + names + "\n"),
                      std::string::npos)
                << r.out;
        }
    }
    // A file too short to be a capsule is refused, not compared.
    save("short.cap", std::vector<uint8_t>(100, 0));
    const Result r = run("verify short.cap");
    EXPECT_EQ(r.code, 3) << r.out;
    // 16781312 is 0x1000000 for the image plus 0x1000 for the header.
    EXPECT_NE(r.out.find("short.cap: 100 bytes; a capsule is exactly 16781312 bytes"), std::string::npos) << r.out;
}

// --dry-run runs the validation only: the board's flash log holds no write, the saved
// state is the same to the byte, and the flash still differs from the capsule.
TEST_F(Tansyflash, DryRunWritesNothingAndSaysWhatAnUpdateWouldRewrite) {
    // 0x10000 / 0x1000 = 16 blocks in one area and 1 in another, the counts expected below. This
    // call also writes rom.bin, which the next step packs.
    capsule_changing({{0xCC0000, 0x10000}, {0x6D5000, 0x1000}}, "new");
    // An update with the board's own image first, so the state folder holds the flash.
    ASSERT_EQ(run("make-capsule rom.bin rom.cap").code, 0);
    ASSERT_EQ(run("update rom.cap").code, 0);
    const std::string before = state_files();
    // An empty listing would make the later comparison pass without having compared anything.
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
    // The field is present and empty, unlike on a refusal, where there is no such field.
    EXPECT_EQ(j["written"], Json::object()) << "the board's flash log has no write";
    EXPECT_EQ(j["would_write"], Json::parse(R"({"FV_MAIN": 1, "FV_US_MR_ROM": 16})"));
    // 16 + 1 = 17 blocks differ; the update visits more than it would rewrite, so this number must
    // be larger.
    EXPECT_GT(j["blocks"].get<unsigned>(), 17u);
    EXPECT_EQ(state_files(), before);
    // Exit 5 shows that the flash still differs from the capsule after both dry runs.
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
    // An update is two module calls, the check and then the update itself. This has to be an
    // ASSERT because the lines below index the second call.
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

    // The good capsule is already in the flash by now, so this second update could only be refused
    // for its header.
    std::vector<uint8_t> capsule = load("new.cap");
    capsule[17] = 0x08;
    save("bad.cap", capsule);
    j = run_json("update bad.cap", code);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(j["outcome"], "refused");
    EXPECT_EQ(j["exit_code"], 3);
    EXPECT_NE(j["calls"][0]["message"].get<std::string>().find("The file format is not correct."), std::string::npos);
    // A refused run leaves the field out instead of giving an empty list of blocks.
    EXPECT_FALSE(j.contains("written"));
}

// --quiet keeps the outcome line and, on a refusal, the module's message.
TEST_F(Tansyflash, QuietPrintsTheOutcomeAndARefusalsMessage) {
    capsule_changing({{0xCC0000, 0x1000}}, "new");
    Result r = run("--quiet update new.cap");
    EXPECT_EQ(r.code, 0);
    // rfind from position 0 can match only at the very start, so this means "begins with".
    EXPECT_EQ(r.out.rfind("updated: ", 0), 0u) << r.out;
    // Exactly one line end: the outcome is the whole output, stderr included.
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
    // stderr is thrown away, so help printed there would fail the checks below.
    const Result r = run("--help", false);
    EXPECT_EQ(r.code, 0);
    // The name must be followed by a blank or a line end: some commands are shown with arguments,
    // others without.
    for (const char *command : {"info", "read", "precheck", "check", "update", "update --dry-run", "verify", "make-capsule"})
        EXPECT_TRUE(r.out.find(std::string("  tansyflash ") + command + " ") != std::string::npos ||
                    r.out.find(std::string("  tansyflash ") + command + "\n") != std::string::npos)
            << command;
}

// Every guard refuses before the module is called, says what it found and what it
// expected, exits 3, and leaves the flash and the state folder as they were, byte
// for byte: no pad, no cut, no write, no backup.
TEST_F(Tansyflash, GuardRefusalsSayWhatTheyFoundAndChangeNothing) {
    // Needed for more than the capsules: it fills the state folder, so the comparisons below have
    // a saved flash and a backup to watch over.
    own_state();
    ASSERT_EQ(std::system(("cd '" + dir_ + "' && openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 "
                           "-out private.pem 2>/dev/null && openssl pkey -in private.pem -pubout -out public.pem")
                              .c_str()),
              0);
    text("signed.json", R"({"flash": {"secure_flash": {"verify": "signature", "public_key": "public.pem"}}})");
    std::vector<uint8_t> capsule = load("rom.cap");
    save("short.cap", std::vector<uint8_t>(capsule.begin(), capsule.begin() + 1000000));
    std::vector<uint8_t> longer = capsule;
    // One byte too many, 16781313, is the smallest excess; a capsule must not be cut to fit.
    longer.push_back(0xFF);
    save("long.cap", longer);
    save("empty.cap", {});
    // A file far larger than any capsule (sparse: nothing is written) is refused by its
    // size, not read into memory.
    save("huge.cap", {});
    // truncate lengthens the file to 0x60000000 = 1610612736 bytes, the number the message must
    // show.
    ASSERT_EQ(::truncate((dir_ + "/huge.cap").c_str(), 0x60000000), 0);
    ::mkdir((dir_ + "/folder.cap").c_str(), 0755);
    struct Case {
        const char *name, *args;
        std::vector<std::string> says;
    };
    // Each text must appear in the output. "unreadable" goes through rom.bin as if it were a
    // folder, which the system answers with "Not a directory". "bad signature" uses rom.cap, made
    // without --key, on a board that asks for a signature.
    const Case cases[] = {
        {"short", "short.cap", {"short.cap: 1000000 bytes; a capsule is exactly 16781312 bytes", "cut short"}},
        {"long", "long.cap", {"long.cap: 16781313 bytes; a capsule is exactly 16781312 bytes"}},
        {"empty", "empty.cap", {"empty.cap: 0 bytes; a capsule is exactly 16781312 bytes"}},
        {"huge", "huge.cap", {"huge.cap: 1610612736 bytes; a capsule is exactly 16781312 bytes", "more than one"}},
        {"folder", "folder.cap", {"folder.cap: is a folder, not a file"}},
        {"unreadable", "rom.bin/x.cap", {"rom.bin/x.cap: Not a directory"}},
        {"missing", "nowhere.cap", {"nowhere.cap: No such file or directory"}},
        {"other board", "other.cap",
         {"the capsule's image is not for this board", "TERN-RIDGE-X900Q-R-K2", "NOVA-RIDGE-X900Q-R-K2",
          "<- differs", "--force writes it anyway"}},
        {"bad signature", "--board signed.json rom.cap",
         {"0x80001002 \"Security verification failed.\"",
          "ZEPH_ERR_SECURITY: the firmware's secure flash is not available, or it rejected"}},
    };
    const std::string before = state_files();
    // Makes sure the listing covers the backups, so that an extra backup from a refused run would
    // show as a difference.
    ASSERT_NE(before.find("backups/flash-"), std::string::npos) << before;
    for (const Case &c : cases)
        for (const char *command : {"check", "update"}) {
            SCOPED_TRACE(std::string(c.name) + " " + command);
            const Result r = run(std::string(command) + " " + c.args);
            EXPECT_EQ(r.code, 3) << r.out;
            for (const std::string &text : c.says) EXPECT_TRUE(has(r, text)) << text << " in\n" << r.out;
            EXPECT_TRUE(has(r, "refused: nothing was written; the board is unchanged")) << r.out;
            // Compared after each run and not only at the end, so a failure points at the case and
            // command that caused it.
            EXPECT_EQ(state_files(), before);
            int code = -1;
            const Json j = run_json(std::string(command) + " " + c.args, code);
            EXPECT_EQ(code, 3);
            EXPECT_EQ(j["outcome"], "refused");
            EXPECT_EQ(j["exit_code"], 3);
        }
    EXPECT_EQ(run("verify rom.cap").code, 0) << "the board still holds its own image";
}

// The bricking sequence: another board's image written with --force (the comparison
// shown), after which the module refuses every capsule, the board's own included; the
// backup kept before the write brings the board back.
TEST_F(Tansyflash, ForcedForeignImageIsTheBackupsJobToUndo) {
    own_state();
    // Taken before the forced write, as the content that the backup and the restore must both give
    // back.
    const std::vector<uint8_t> good = saved_flash();
    int code = -1;
    const Json forced = run_json("--force check other.cap", code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(forced["identity"]["forced"], true);
    EXPECT_EQ(forced["identity"]["capsule"]["board"], "TERN-RIDGE-X900Q-R-K2");
    EXPECT_EQ(forced["identity"]["flash"]["board"], "NOVA-RIDGE-X900Q-R-K2");
    // With --force the same mismatch that stops a plain update is only reported, and the write
    // goes on.
    Result r = run("--force update other.cap");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r, "--force: the capsule's image is not for this board; writing it on as asked")) << r.out;
    EXPECT_TRUE(has(r, "TERN-RIDGE-X900Q-R-K2")) << r.out;
    const std::string kept = "backup of the flash before writing: ";
    // The search includes the start of the path, so it fails if the backup lies anywhere but in
    // the state folder.
    const size_t at = r.out.find(kept + "state/backups/flash-");
    ASSERT_NE(at, std::string::npos) << r.out;
    // The path runs from the end of the label to the line end. It is relative to dir_, as load
    // expects.
    const std::string backup = r.out.substr(at + kept.size(), r.out.find('\n', at) - at - kept.size());
    EXPECT_EQ(load(backup), good) << backup << " holds the image from before the update";

    // The capsule is the right one now; it is the flash content that doesn't belong to this board,
    // and the tool's own check stops there.
    r = run("update rom.cap");
    EXPECT_EQ(r.code, 3) << r.out;
    EXPECT_TRUE(has(r, "does not hold this board's own firmware")) << r.out;
    EXPECT_TRUE(has(r, "`tansyflash restore` puts back the newest backup")) << r.out;
    // --force gets past the tool's check only. The module then refuses by itself, with its own
    // result code.
    r = run("--force update rom.cap");
    EXPECT_EQ(r.code, 3) << r.out;
    EXPECT_TRUE(has(r, "0x80000002 ZEPH_ERR_BOARD_ID: the firmware in the flash is not this board's")) << r.out;
    const Json j = run_json("--force check rom.cap", code);
    EXPECT_EQ(j["calls"][0]["result_name"], "ZEPH_ERR_BOARD_ID");
    EXPECT_EQ(j["calls"][0]["meaning"], "the firmware in the flash is not this board's");

    // Restore writes the chip directly, since going through the module would meet the same refusal
    // as the two updates above.
    r = run("restore");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(has(r, "external programmer: writing the flash chip directly")) << r.out;
    EXPECT_TRUE(has(r, "(read back: same)")) << r.out;
    EXPECT_EQ(saved_flash(), good);
    r = run("update rom.cap");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(run("verify rom.cap").code, 0);
    // The foreign image was kept as well before the restore replaced it.
    const std::string files = state_files();
    // The second search starts one past the first hit, so two backups are needed. If there is
    // none, npos + 1 wraps to 0 and the search again finds nothing.
    EXPECT_NE(files.find("./backups/flash-", files.find("./backups/flash-") + 1), std::string::npos) << files;
}

// The update reads every area it writes back: a call that returns success without
// writing is not reported as an update.
TEST_F(Tansyflash, AnUpdateThatWroteNothingIsNotASuccess) {
    capsule_changing({{0xCC0000, 0x1000}}, "new");
    // With this caller value the update call returns 0 but writes nothing, so only reading the
    // flash back can tell.
    const Result r = run("--caller 0x0101 update new.cap");
    // 3 and not 4, because the flash was never touched.
    EXPECT_EQ(r.code, 3) << r.out;
    EXPECT_TRUE(has(r, "update: 0x00000000")) << r.out;
    EXPECT_TRUE(has(r, "read back: 1 of the 11 areas the update writes differ from the capsule's image: "
                       "FV_US_MR_ROM")) << r.out;
    EXPECT_TRUE(has(r, "refused: the update call returned without writing")) << r.out;
    EXPECT_EQ(run("verify new.cap").code, 5);
}

// A save that fails is an error with the file and the reason, and the folder keeps
// the state saved before; a state path that is not a folder stops the run.
TEST_F(Tansyflash, AFailedSaveIsReportedAndTheSavedStateStays) {
    own_state();
    capsule_changing({{0xCC0000, 0x1000}}, "new");
    const std::string before = saved_flash().empty() ? "" : state_files();
    // A folder under the name of the temporary file makes opening it for writing fail with "Is a
    // directory", whatever rights the test runs with.
    ASSERT_EQ(::mkdir((dir_ + "/state/state.json.tmp").c_str(), 0755), 0);  // the manifest cannot be written
    Result r = run("update new.cap");
    // The flash was already written when the save failed, so the run can't count as a refusal with
    // nothing changed.
    EXPECT_EQ(r.code, 4) << r.out;
    EXPECT_TRUE(has(r, "state/state.json.tmp: Is a directory")) << r.out;
    EXPECT_TRUE(has(r, "failed: the flash was written and read back, but the board's state could not be saved"))
        << r.out;
    ::rmdir((dir_ + "/state/state.json.tmp").c_str());
    EXPECT_EQ(run("verify new.cap").code, 5) << "the folder still holds the image from before";
    // rom.cap still holds the image saved before, so this shows that the old state can be loaded
    // and is whole.
    EXPECT_EQ(run("verify rom.cap").code, 0);

    text("afile", "not a folder");
    r = run("--state afile read x.bin");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_TRUE(has(r, "state folder afile: not a folder")) << r.out;
}

// Each file of the saved state, truncated, garbled or swapped with another, is refused
// by name with --reset as the way out; nothing is replaced behind the user's back.
TEST_F(Tansyflash, DamagedStateFilesAreRefusedByName) {
    own_state();
    const Json manifest = Json::parse(load_text("state/state.json"));
    // state.json comes first, then the files it names, so files[1] and files[2] are never the
    // manifest.
    std::vector<std::string> files = {"state.json"};
    for (const auto &[name, e] : manifest["files"].items()) files.push_back(e["file"].get<std::string>());
    // The manifest and three files. It must stop here if there are fewer, since the loop indexes
    // up to files[2].
    ASSERT_EQ(files.size(), 4u) << manifest;
    for (const std::string &file : files) {
        const std::vector<uint8_t> original = load("state/" + file);
        // Never the file itself: files[1] is swapped with files[2], every other one with files[1].
        const std::string other = file == files[1] ? files[2] : files[1];
        std::vector<uint8_t> garbled = original;
        // One bit in the middle: the length stays the same, so the size alone can't give it away.
        garbled[garbled.size() / 2] ^= 0x01;
        // In order: the first half only, one bit changed, and the full content of another saved
        // file.
        const std::vector<std::vector<uint8_t>> damage = {
            std::vector<uint8_t>(original.begin(), original.begin() + original.size() / 2), garbled,
            load("state/" + other)};
        for (const std::vector<uint8_t> &bad : damage) {
            SCOPED_TRACE(file + " " + std::to_string(bad.size()));
            save("state/" + file, bad);
            const Result r = run("read x.bin");
            EXPECT_EQ(r.code, 1) << r.out;
            EXPECT_TRUE(has(r, "state file state/" + file + ": ")) << r.out;
            EXPECT_TRUE(has(r, "--reset starts again from the board's defaults")) << r.out;
            EXPECT_EQ(load("state/" + file), bad) << "left as found";
        }
        // Put back before the next file is damaged, so that each refusal has a single cause; the
        // verify then proves the folder whole again.
        save("state/" + file, original);
        ASSERT_EQ(run("verify rom.cap").code, 0);
    }
    // Valid JSON without any of the expected fields must be refused just like broken JSON.
    save("state/state.json", {'{', '}'});
    EXPECT_EQ(run("read x.bin").code, 1);
    const Result r = run("--reset read x.bin");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(state_files().find("backups/flash-"), std::string::npos) << "--reset keeps the backups";
}

// Two updates started together: both finish (the second waits for the first), and the
// saved state is what the two give run one after the other, byte for byte.
TEST_F(Tansyflash, TwoUpdatesAtOnceLeaveOneOfTheirResults) {
    own_state();
    // Both capsules come from the same unchanged image. Each carries a full image, so running a
    // then b ends with b's content in both areas, and the other order ends with a's.
    capsule_changing({{0xCC0000, 0x2000}}, "a");
    capsule_changing({{0x6D5000, 0x1000}}, "b");
    // Copied before either update, so that both orders start from the same state as the two runs
    // at once.
    ASSERT_EQ(std::system(("cd '" + dir_ + "' && cp -a state s_ab && cp -a state s_ba").c_str()), 0);
    for (const char *order : {"--state s_ab update a.cap; --state s_ab update b.cap",
                              "--state s_ba update b.cap; --state s_ba update a.cap"}) {
        // Splits at the semicolon; + 2 skips it and the blank after it. The --state in each part
        // comes after the one run adds, so these runs work on the copies.
        const std::string first(order, std::strchr(order, ';')), second(std::strchr(order, ';') + 2);
        ASSERT_EQ(run(first).code, 0);
        ASSERT_EQ(run(second).code, 0);
    }
    // popen returns without waiting, so both runs are under way together. run can't be used here,
    // because it waits for the end.
    FILE *one = ::popen(("cd '" + dir_ + "' && '" TANSYFLASH_PATH "' --state state update a.cap 2>&1").c_str(), "r");
    FILE *two = ::popen(("cd '" + dir_ + "' && '" TANSYFLASH_PATH "' --state state update b.cap 2>&1").c_str(), "r");
    ASSERT_TRUE(one && two);
    std::string text_one, text_two;
    char line[512];
    while (std::fgets(line, sizeof line, one)) text_one += line;
    while (std::fgets(line, sizeof line, two)) text_two += line;
    EXPECT_EQ(WEXITSTATUS(::pclose(one)), 0) << text_one;
    EXPECT_EQ(WEXITSTATUS(::pclose(two)), 0) << text_two;
    const std::string saved = load_text("state/state.json");
    // Comparing the manifests as text works only while they hold nothing that varies from run to
    // run, such as a time.
    EXPECT_TRUE(saved == load_text("s_ab/state.json") || saved == load_text("s_ba/state.json")) << saved;
    const Json manifest = Json::parse(saved);
    for (const auto &[name, e] : manifest["files"].items()) {
        const std::string file = e["file"].get<std::string>();
        // A file missing from one of the copies loads as empty and so can't match a saved file
        // that has content.
        EXPECT_TRUE(load("state/" + file) == load("s_ab/" + file) || load("state/" + file) == load("s_ba/" + file))
            << file;
    }
}

// A second run waits for the folder's lock, then refuses with who holds it.
TEST_F(Tansyflash, ARunHoldingTheFolderIsNamed) {
    // Creates the state folder; the lock file below can't be written without it.
    ASSERT_EQ(run("read rom.bin").code, 0);
    // Written before the lock is taken. The tool must repeat this text when it says who is in the
    // way.
    text("state/lock", "process 4242, tansyflash update, since 2026-01-01 10:00:00\n");
    // flock holds the lock for as long as its command runs; 30 s is well beyond the 5 s that the
    // tool waits.
    const pid_t holder = testsupport::StartTool("flock", {dir_ + "/state/lock", "sleep", "30"}, dir_);
    ASSERT_GT(holder, 0);
    ::usleep(300000);
    const Result r = run("read again.bin");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_TRUE(has(r, "the state folder is in use by another run (process 4242, tansyflash update, since "))
        << r.out;
    EXPECT_TRUE(has(r, "waited 5.0 s")) << r.out;
    ::kill(holder, SIGKILL);
    // Collects the killed process, so that it doesn't stay behind as a zombie.
    testsupport::WaitTool(holder);
}

// Updates killed at random moments leave a folder that loads, holding the image from
// before or after, and a rerun succeeds.
TEST_F(Tansyflash, AnUpdateKilledAnywhereLeavesAStateThatLoads) {
    own_state();
    capsule_changing({{0xCC0000, 0x2000}, {0x590000, 0x1000}}, "a");
    capsule_changing({{0x6D5000, 0x1000}}, "b");
    // A fixed seed gives the same delays in every run of the test; where in the update the kill
    // lands still depends on the machine's speed.
    std::mt19937 random(20260101);
    const std::string state = dir_ + "/state";
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // Capsules alternate, b in even rounds and a in odd ones, so that updates keep having
        // something to write instead of finding their own image in place.
        const std::string capsule = dir_ + (round % 2 ? "/a.cap" : "/b.cap");
        const pid_t pid = testsupport::StartTool(TANSYFLASH_PATH, {"--state", state, "update", capsule}, dir_);
        ASSERT_GT(pid, 0);
        ::usleep(std::uniform_int_distribution<unsigned>(0, 600000)(random));
        ::kill(pid, SIGKILL);
        // The process must be gone before the folder is examined, or it might still hold the lock
        // or be writing.
        testsupport::WaitTool(pid);
        const int a = run("--quiet verify a.cap").code, b = run("--quiet verify b.cap").code;
        // 0 is the same image and 5 a different one. Any other code, such as 1 for a state that is
        // refused, means the kill damaged the folder. Both may be 5, while the board still has its
        // first image.
        EXPECT_TRUE((a == 0 || a == 5) && (b == 0 || b == 5)) << a << " " << b;
        // The two capsules hold different images, so one flash can't match both.
        EXPECT_FALSE(a == 0 && b == 0);
    }
    EXPECT_EQ(run("update a.cap").code, 0);
    EXPECT_EQ(run("verify a.cap").code, 0);
}

// A usage mistake names the wrong word and shows the one usage line that fits.
TEST_F(Tansyflash, UsageErrorsNameTheWrongWord) {
    // args is what the user types, says the complaint naming the wrong word, usage the line that
    // must go with it.
    const struct {
        const char *args, *says, *usage;
    } cases[] = {
        {"--quiett update x.cap", "unknown option \"--quiett\" (did you mean --quiet?)",
         "usage: tansyflash [OPTIONS] update [--dry-run] [--force] CAPSULE\n"},
        {"precheck abc", "precheck: \"abc\" is not a pre-check type (1, 2 or 3)",
         "usage: tansyflash [OPTIONS] precheck 1|2|3\n"},
        {"--flags abc check x.cap", "--flags: \"abc\" is not a number",
         "usage: tansyflash [OPTIONS] check [--force] CAPSULE\n"},
        {"updat x.cap", "unknown command \"updat\" (did you mean update?)",
         "usage: tansyflash [OPTIONS] COMMAND [ARGUMENTS]\n"},
        {"update", "update: missing [--dry-run] [--force] CAPSULE", "usage: tansyflash [OPTIONS] update"},
        {"read a.bin b.bin", "read: unexpected argument \"b.bin\"", "usage: tansyflash [OPTIONS] read FILE\n"},
        {"verify x.cap --state", "--state needs a value (--state DIR)", "usage: tansyflash [OPTIONS] verify CAPSULE\n"},
        {"--dry-run check x.cap", "--dry-run belongs to update, not check", "usage: tansyflash [OPTIONS] check"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = run(c.args);
        // No x.cap exists in the folder, so 2 instead of 3 shows that the arguments are judged
        // before the capsule is opened.
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_TRUE(has(r, c.says)) << r.out;
        EXPECT_TRUE(has(r, c.usage)) << r.out;
        EXPECT_FALSE(has(r, "commands:")) << "not the whole help: " << r.out;
    }
    const Result v = run("--version");
    EXPECT_EQ(v.code, 0);
    EXPECT_EQ(v.out.rfind("tansyflash ", 0), 0u) << v.out;
}

// The board's signature policy shows in info (with the key's fingerprint), and an
// accept board's check says once that its firmware verifies nothing.
TEST_F(Tansyflash, TheSignaturePolicyIsShown) {
    Result r = run("info");
    EXPECT_TRUE(has(r, "signature policy                   accept (the firmware does not verify capsules)")) << r.out;
    ASSERT_EQ(run("read rom.bin").code, 0);
    ASSERT_EQ(run("make-capsule rom.bin rom.cap").code, 0);
    r = run("check rom.cap");
    const std::string note = "note: this board's firmware does not verify capsules";
    const size_t at = r.out.find(note);
    EXPECT_NE(at, std::string::npos) << r.out;
    // Looks again from one past the first hit; finding nothing means that the note is printed a
    // single time.
    EXPECT_EQ(r.out.find(note, at + 1), std::string::npos) << "once: " << r.out;

    // Works out the fingerprint apart from the tool: SHA-256 over the public key in DER form, of
    // which cut keeps the 64 hex digits.
    ASSERT_EQ(std::system(("cd '" + dir_ + "' && openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 "
                           "-out private.pem 2>/dev/null && openssl pkey -in private.pem -pubout -out public.pem && "
                           "openssl pkey -pubin -in public.pem -outform DER | sha256sum | cut -c1-64 > fp")
                              .c_str()),
              0);
    text("signed.json", R"({"flash": {"secure_flash": {"verify": "signature", "public_key": "public.pem"}}})");
    std::string fingerprint = load_text("fp");
    // Drops the line end that cut wrote after the digits.
    fingerprint.pop_back();
    r = run("--board signed.json info");
    EXPECT_TRUE(has(r, "signature (capsules signed by the key SHA256:" + fingerprint + ")")) << r.out;
    int code = -1;
    const Json j = run_json("--board signed.json info", code);
    EXPECT_EQ(j["signature_policy"]["policy"], "signature");
    EXPECT_EQ(j["signature_policy"]["key_fingerprint"], "SHA256:" + fingerprint);
    // The capsule is unsigned here, but that doesn't matter: the note must be absent on a board
    // that does verify.
    EXPECT_FALSE(has(run("--board signed.json check rom.cap"), note));
}

// The blocks-written line names each area once, and the README's exit codes are the
// tool's.
TEST_F(Tansyflash, BlocksWrittenNameEachAreaOnceAndTheExitCodesAreTheReadmes) {
    capsule_changing({{0xCC0000, 0x10000}}, "new");
    const Result r = run("update new.cap");
    ASSERT_EQ(r.code, 0) << r.out;
    const size_t at = r.out.find("flash blocks written:");
    ASSERT_NE(at, std::string::npos) << r.out;
    // 21 is the length of the label "flash blocks written:", so the stream holds just the rest of
    // that line.
    std::istringstream words(r.out.substr(at + 21, r.out.find('\n', at) - at - 21));
    std::vector<std::string> names;
    // Reads pairs until one is incomplete: "FV_MAIN 1 FV_US_MR_ROM 16" gives two names. The count
    // is read only to get past it.
    for (std::string name, count; words >> name >> count;) {
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name << " twice";
        names.push_back(name);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "FV_US_MR_ROM"), names.end());

    std::ifstream readme(SOURCE_DIR "/README.md");
    std::string line, table;
    // Turned on by the heading of the section. From then on each table row that begins with a
    // digit adds that digit, so "| 3 | ..." adds "3", until the next heading ends the loop.
    bool in_table = false;
    while (std::getline(readme, line)) {
        if (line.rfind("### Exit codes", 0) == 0) in_table = true;
        else if (in_table && line.rfind("| ", 0) == 0 && line.size() > 2 && std::isdigit(uint8_t(line[2])))
            table += line.substr(2, 1);
        else if (in_table && line.rfind("#", 0) == 0) break;
    }
    // Checks the order as well as the set: one row for each code, rising from 0 to 6.
    EXPECT_EQ(table, "0123456");
    const std::string help = run("--help", false).out;
    const size_t codes = help.find("exit codes:");
    ASSERT_NE(codes, std::string::npos);
    // Searched from the "exit codes:" heading on, so the same words earlier in the help don't
    // count.
    for (const char *code : {"0 done", "1 could not run", "2 usage", "3 refused", "4 failed after", "5 verify"})
        EXPECT_NE(help.find(code, codes), std::string::npos) << code;
}

}  // namespace
