// The board's state store on its own: what a commit writes (only what changed, the
// manifest last), what a load refuses, the backups and the folder lock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/tool_run.h"
#include "vboard/core/durable_files.h"
#include "vboard/core/state_store.h"

namespace {

using vboard::StateStore;
namespace durable = vboard::durable;

// Each test works in a folder of its own. The base SetUp runs first so that the store is given the
// folder as that leaves it.
class Store : public testsupport::TempFolderTest {
protected:
    Store() : TempFolderTest("state-store-test") {}
    void SetUp() override {
        TempFolderTest::SetUp();
        store_.set_folder(dir_);
    }
    // A failed ASSERT returns from this helper alone, not from the calling test, which then
    // carries on with the state it has.
    void commit(const std::vector<std::pair<std::string, std::vector<uint8_t>>> &blobs) {
        for (const auto &[name, data] : blobs) store_.stage(name, data);
        std::string error;
        ASSERT_TRUE(store_.commit(error)) << error;
    }
    // A fresh store over the same folder, as the next run sees it.
    std::vector<uint8_t> reload(const std::string &name) {
        StateStore next;
        next.set_folder(dir_);
        std::vector<uint8_t> data;
        EXPECT_TRUE(next.load(name, data)) << name;
        return data;
    }
    // An empty result means that load did not throw, so a caller looking for a message in it fails
    // as it should.
    std::string load_error(const std::string &name) {
        StateStore next;
        next.set_folder(dir_);
        std::vector<uint8_t> data;
        try {
            next.load(name, data);
        } catch (const std::exception &e) {
            return e.what();
        }
        return "";
    }
    // A file replaced by a new one gets another inode while an untouched one keeps its own, which
    // shows rewrites that comparing contents would miss. A missing file gives 0.
    ino_t inode(const std::string &file) {
        struct stat st {};
        return ::stat((dir_ + "/" + file).c_str(), &st) == 0 ? st.st_ino : 0;
    }
    std::vector<std::string> files() { return durable::list_folder(dir_); }
    // Goes round the store to plant files. The temporary stream closes at the end of the
    // statement, so the text is in the file before the next line runs.
    void write(const std::string &file, const std::string &text) { std::ofstream(dir_ + "/" + file) << text; }
    StateStore store_;
};

TEST_F(Store, ACommitWritesOnlyTheBlobsThatChangedAndRemovesWhatItReplaced) {
    commit({{"flash", {1, 2, 3}}, {"cmos", {9}}});
    const std::vector<std::string> first = files();
    ASSERT_EQ(first.size(), 3u);  // two blobs and state.json
    std::string cmos_file;
    // The rest of the file name depends on the store, so the cmos blob is found by its prefix.
    for (const std::string &f : first)
        if (f.rfind("cmos-", 0) == 0) cmos_file = f;
    const ino_t cmos_inode = inode(cmos_file);
    const ino_t manifest_inode = inode("state.json");

    commit({{"flash", {1, 2, 3}}, {"cmos", {9}}});  // nothing changed: nothing written
    EXPECT_EQ(files(), first);
    EXPECT_EQ(inode("state.json"), manifest_inode);

    commit({{"flash", {4, 5}}, {"cmos", {9}}});
    EXPECT_EQ(inode(cmos_file), cmos_inode) << "the unchanged blob's file is not rewritten";
    EXPECT_NE(inode("state.json"), manifest_inode);
    // Still two blobs and the manifest: the new flash file has taken the place of the old one.
    EXPECT_EQ(files().size(), 3u) << "the replaced flash file is gone";
    EXPECT_EQ(reload("flash"), (std::vector<uint8_t>{4, 5}));
    EXPECT_EQ(reload("cmos"), (std::vector<uint8_t>{9}));
}

// A run stopped between its file writes leaves new files no manifest names: the
// state loads as it was, and the next commit clears them away.
TEST_F(Store, FilesAStoppedRunLeftAreIgnoredThenRemoved) {
    commit({{"flash", {1, 2, 3}}});
    write("flash-00112233aabbccdd.nv", "half");
    write("cmos-0011223344556677.nv.tmp", "half");
    EXPECT_EQ(reload("flash"), (std::vector<uint8_t>{1, 2, 3}));
    // This commit adds a blob that was not stored before, so it cannot pass as the unchanged case
    // that writes nothing.
    commit({{"cmos", {7}}});
    // Both planted names contain 0011223, so one search covers the finished file and the .tmp one.
    for (const std::string &f : files()) EXPECT_EQ(f.find("0011223"), std::string::npos) << f;
}

TEST_F(Store, AForeignOrDamagedManifestIsRefusedByName) {
    commit({{"flash", {1, 2, 3}}});
    // The cases run from the coarsest fault to the finest. The version 2 manifest carries no
    // checksum, yet the version is what must be named, so a newer format is not reported as
    // damage.
    const struct {
        const char *manifest, *says;
    } cases[] = {
        {"not json", "not a state manifest (not JSON: truncated or garbled)"},
        {R"({"format": "something else", "version": 1})", "not a state manifest of this board"},
        {R"({"format": "vboard state", "version": 2, "files": {}})", "format version 2, this board reads version 1"},
        {R"({"format": "vboard state", "version": 1, "files": {}, "sha256": "00"})", "its checksum does not match"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.manifest);
        write("state.json", c.manifest);
        const std::string error = load_error("flash");
        EXPECT_NE(error.find("state file " + dir_ + "/state.json: " + c.says), std::string::npos) << error;
        // Each refusal must also name the option that gets the user out of it.
        EXPECT_NE(error.find("--reset"), std::string::npos) << error;
    }
}

TEST_F(Store, BlobsNoManifestNamesAreRefusedNotIgnored) {
    write("flash.nv", "an older tool's flash");
    const std::string error = load_error("flash");
    EXPECT_NE(error.find(dir_ + "/flash.nv: no state.json names it"), std::string::npos) << error;
    std::string e;
    // Erasing has to work without a manifest and take files none names, or the refusal above could
    // not be cleared.
    ASSERT_TRUE(store_.erase_all(e)) << e;
    EXPECT_TRUE(files().empty());
}

// A backup of the committed content is a second name of its file (no data written);
// the newest `keep` stay.
TEST_F(Store, BackupsOfTheCommittedImageCostNoWriteAndTheNewestStay) {
    const std::vector<uint8_t> image(0x10000, 0x5A);
    commit({{"flash", image}});
    std::string path, error;
    ASSERT_TRUE(store_.keep_backup("flash", image, 2, path, error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The link count of 2 is the committed name plus the backup's, which shows that the 64 KiB
    // image was not copied.
    EXPECT_EQ(st.st_nlink, 2u) << "a second name of the committed file";
    // These contents differ from the committed image, so they cannot share its file. With the
    // linked one that makes four backups, and a keep of 2 leaves fills 2 and 3.
    for (uint8_t fill : {1, 2, 3}) {
        ASSERT_TRUE(store_.keep_backup("flash", std::vector<uint8_t>(16, fill), 2, path, error)) << error;
    }
    const std::vector<std::string> backups = store_.backups("flash");
    ASSERT_EQ(backups.size(), 2u);
    // Each call overwrites path, so it now names the last backup made, and backups() must list the
    // oldest first.
    EXPECT_EQ(backups.back(), path);
    std::vector<uint8_t> newest;
    ASSERT_EQ(durable::read_file(path, newest, error), durable::Read::Done);
    EXPECT_EQ(newest, std::vector<uint8_t>(16, 3));
}

TEST_F(Store, TheFolderLockKeepsASecondHolderOutAndNamesTheFirst) {
    // Both holders live in one process, so the lock must belong to the object and not to the
    // process. A POSIX fcntl record lock would let the second one in.
    durable::FileLock first, second;
    std::string error;
    ASSERT_TRUE(first.acquire(dir_ + "/lock", "tansyflash update", 0, error)) << error;
    EXPECT_FALSE(second.acquire(dir_ + "/lock", "brindlectl set", 0, error));
    EXPECT_NE(error.find("in use by another run (process " + std::to_string(::getpid()) + ", tansyflash update"),
              std::string::npos)
        << error;
    // The same second object must succeed now, so its failed attempt may not have left it
    // unusable.
    first.release();
    EXPECT_TRUE(second.acquire(dir_ + "/lock", "brindlectl set", 0, error)) << error;
}

}  // namespace
