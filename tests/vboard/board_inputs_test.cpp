// The board survives its own inputs: every length, count, offset and size read from a
// state file or a profile is checked against what holds it before it is used, every
// file it reads is bounded by its kind, and a JSON profile's depth is bounded. Each
// refusal names the file, the field and the limit, and leaves the board usable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "vboard/board.h"
#include "vboard/core/state_store.h"
#include "vboard/firmware/variable_store.h"

using vboard::Board;
using vboard::Json;

namespace {

// The refusal's text, or "" when the board was built.
template <typename F>
std::string refusal(F build) {
    try {
        build();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "";
}
void expect_names_all(const std::string &text, const std::vector<std::string> &pieces) {
    EXPECT_FALSE(text.empty());
    for (const std::string &p : pieces) EXPECT_NE(text.find(p), std::string::npos) << "no " << p << " in: " << text;
}

class BoardInputs : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(::mkdtemp(dir_), nullptr); }
    void TearDown() override {
        Board &b = Board::get();
        b.set_state_dir(dir_);
        b.nv_erase_all();
        b.set_state_dir("");
        for (const std::string &f : files_) std::remove(f.c_str());
        ::rmdir(dir_);
        b.reset();
    }
    std::string file(const std::string &name, const std::string &bytes) {
        const std::string path = std::string(dir_) + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        files_.push_back(path);
        return path;
    }
    char dir_[32] = "/tmp/board-inputs-XXXXXX";
    std::vector<std::string> files_;
};

std::string le32(uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// Saved variable stores whose fields run past the file or their limits (the first
// one: a 40-byte file whose name length of 0x80000002 units wraps to 4 bytes when
// doubled in 32 bits).
struct StateCase {
    const char *what;
    std::string blob;
    std::vector<std::string> says;
};
const StateCase kStates[] = {
    {"a name longer than the file", "UVS1" + le32(1) + le32(0x80000002) + std::string(28, 'A'),
     {"variable 1: name length (UTF-16 units) 0x80000002", "limit 0x400"}},
    {"a name past what is left", "UVS1" + le32(1) + le32(0x20) + std::string(28, 'A'),
     {"name length (UTF-16 units) 0x20 needs 0x40 bytes, only 0x1C are left"}},
    {"a count no file of this length holds", "UVS1" + le32(0xFFFFFFFF) + std::string(28, 0),
     {"variable count 0xFFFFFFFF", "limit 0x10000"}},
    {"a data size of 4 GiB", "UVS1" + le32(1) + le32(0) + std::string(16, 0) + le32(7) + le32(0xFFFFFFFF),
     {"variable 1: data size 0xFFFFFFFF", "limit 0x10000"}},
    {"bytes behind the last variable", "UVS1" + le32(0) + "x", {"0x1 bytes past the last variable"}},
};

TEST_F(BoardInputs, ADamagedVariableStateFileIsRefusedByNameFieldAndLimit) {
    for (const StateCase &c : kStates) {
        SCOPED_TRACE(c.what);
        Board &b = Board::get();
        b.set_state_dir(dir_);
        // Saved whole (its manifest entry and digest match): only the parse can refuse it.
        vboard::StateStore store;
        store.set_folder(dir_);
        store.stage("uefi_variables", std::vector<uint8_t>(c.blob.begin(), c.blob.end()));
        std::string error;
        ASSERT_TRUE(store.commit(error)) << error;
        std::vector<std::string> says = c.says;
        says.push_back(std::string(dir_) + "/uefi_variables-");
        expect_names_all(refusal([&] { b.reset(); }), says);
        b.nv_erase_all();
        EXPECT_EQ(refusal([&] { b.reset(); }), "") << "the board builds again without it";
    }
}

// Profile values that a board cannot hold, each refused with its key path and limit
// before it is used.
struct ProfileCase {
    const char *profile;
    std::vector<std::string> says;
};
const ProfileCase kProfiles[] = {
    {R"({"flash": {"layout": {"bsa_length": 4294967295}}})", {"\"flash.layout.bsa_length\" is 0xFFFFFFFF", "0x3FBF8"}},
    {R"({"flash": {"layout": {"records": [{"tag": "CMOS", "length": "0xFFFFFFFD"}]}}})",
     {"\"flash.layout.records[0].length\" is 0xFFFFFFFD", "0x3FF0"}},
    {R"({"memory": {"ram_size": "0x100000000"}})", {"\"memory.ram_size\" is 0x100000000", "0x40000000"}},
    {R"({"memory": {"allocation_pool": {"size": "0xFFFFFFFFFFFFFFFF"}}})", {"\"memory.allocation_pool.size\""}},
    {R"({"variables": {"store": {"Setup": {"size": "0xFFFFFFFF"}}}})",
     {"\"variables.store.Setup.size\" is 0xFFFFFFFF", "0x10000"}},
    {R"({"variables": {"store": {"Setup": {"bytes": {"0x1000": 1}}}}})",
     {"\"variables.store.Setup.bytes.0x1000 (its offset)\" is 0x1000", "0xFFF"}},
    {R"({"variables": {"store": {"Setup": {"bytes": {"0x10": 256}}}}})", {"\"variables.store.Setup.bytes.0x10\" is 0x100", "0xFF"}},
    {R"({"flash": {"wxtb_base": "0xFFFFF000"}})", {"\"flash.wxtb_base\" is 0xFFFFF000"}},
    {R"({"flash": {"faults": {"erase": {"0x1000": 1}}}})", {"\"flash.faults.erase.0x1000 (its sector)\"", "0xFFF"}},
    {R"({"flash": {"image": "/dev/zero"}})", {"flash.image", "flash image /dev/zero is larger than 16777216 bytes"}},
    {R"({"flash": {"secure_flash": {"verify": "signature", "public_key": "/dev/zero"}}})",
     {"flash.secure_flash.public_key", "public key /dev/zero is larger than 65536 bytes"}},
};

TEST_F(BoardInputs, AProfileValueTooLargeForWhatHoldsItIsRefusedWithItsPathAndLimit) {
    for (const ProfileCase &c : kProfiles) {
        SCOPED_TRACE(c.profile);
        const std::string path = file("board.json", c.profile);
        std::vector<std::string> says = c.says;
        says.push_back(path);
        expect_names_all(refusal([&] { Board::get().load_profile_file(path); }), says);
    }
    EXPECT_EQ(refusal([] { Board::get().reset(); }), "");
}

TEST_F(BoardInputs, AProfileFileIsBoundedInSizeAndDepth) {
    const std::string deep = file("deep.json", std::string(60000, '[') + std::string(60000, ']'));
    expect_names_all(refusal([&] { Board::get().load_profile_file(deep); }),
                     {deep, "nested deeper than 64 levels at byte 64"});
    expect_names_all(refusal([] { Board::get().load_profile_file("/dev/zero"); }),
                     {"board profile /dev/zero is larger than 4194304 bytes"});
    const std::string fine = file("fine.json", R"({"memory": {"ram_size": "0x10000000"}, "x": "[[[["})");
    expect_names_all(refusal([&] { Board::get().load_profile_file(fine); }), {fine, "unknown key \"x\""});
}

// A null in a profile removes the key in the merge; a key whose default is null means the
// same absent as null (the DSDT keeps the length the builder gives it).
TEST_F(BoardInputs, AKeyRemovedByANullBuildsAsItsDefault) {
    Board &b = Board::get();
    EXPECT_EQ(refusal([&] { b.reset(Json::parse(R"({"acpi": {"dsdt_length": null}})")); }), "");
    EXPECT_EQ(refusal([&] { b.reset(Json::parse(R"({"acpi": {"dsdt_length": "0x40"}})")); }), "");
}

}  // namespace
