// The update flows run on the board: a capsule built from the board's own firmware,
// checked and written through the module's exports, seen as the board's flash, its
// firmware logs, the ports and the host callback see them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fwupdate/tansy.h"
#include "tools/common/capsule_signing.h"
#include "support/fresh_board.h"
#include "vboard/board.h"
#include "vboard/firmware/firmware_image.h"
#include "vboard/firmware/flash_firmware.h"
#include "vboard/firmware/variable_store.h"

using testsupport::Fresh;
using vboard::Board;
using vboard::Json;

// Its helpers share names with its neighbours' in the executable's one unit.
namespace update_flow_test {
namespace {

namespace layout = vboard::firmware_layout;
constexpr uint32_t kCaller = 0x0100;  // admitted, verified in both runs, writes the flash itself
// Flash offsets index the chip's contents directly; the same byte in a capsule lies kRom further
// on. Flash offset 0x564000, for instance, is capsule offset 0x565000.
constexpr uint32_t kRom = 0x1000;     // the ROM image's offset in a capsule
// Start of the 16 KiB record store: four blocks of 0x1000, from 0x564000 up to 0x568000. Its
// records start 8 bytes in, after the store header.
constexpr uint32_t kStore = 0x564000;
constexpr uint32_t kUsMain = 0x690000, kUsMainSize = 0x40000;
// Offset 40 of a firmware volume header holds the four characters "_FVH". The area's first block
// therefore contains the signature, which is why the tests tell the two writes apart by offset and
// length.
constexpr uint32_t kSignature = kUsMain + 40;
// What the update returns when it ran to its end but some block could not be written.
constexpr uint32_t kFlashWrite = 0x80000040;

vboard::FlashFirmware &firmware() { return vboard::Board::get().flash(); }

// A capsule of the board's present firmware.
std::vector<uint8_t> capsule_of_flash() { return tools::make_capsule(firmware().chip.contents()); }

// One call of the host callback, with the block count as it stood at that moment. The global goes
// on changing during the run, so it has to be sampled inside the callback.
struct Notification {
    FlashCommandRecord record;
    uint32_t block_count;
};
// Shared by the tests through the plain function below, which has no other way to reach a test's
// locals. SetUp empties it, and a test that counts the update's calls empties it again after its
// check run.
std::vector<Notification> notifications;
void CDECLCALL host_callback(FlashCommandRecord record) {
    notifications.push_back({record, ZEPH_block_count});
}
// The exports take the callback as an untyped pointer, hence the cast.
void *const kCallback = reinterpret_cast<void *>(&host_callback);

// Offsets of the flash write requests the firmware carried out, by length.
std::vector<std::pair<uint32_t, uint32_t>> writes() {
    // The order of the requests is kept, so writes().back() is the last write of the run. Tests
    // rely on that to show that the signature goes last.
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto &r : firmware().requests)
        if (r.command == 0x23) out.emplace_back(r.flash_offset, r.length);
    return out;
}
// Rounds each write's start down to its 0x1000 block and drops duplicates. The 4-byte signature
// write at 0x690028 thus falls into block 0x690000 and adds no entry of its own. Only the start
// offset counts, so a write is credited to a single block whatever its length.
std::set<uint32_t> written_blocks() {
    std::set<uint32_t> out;
    for (const auto &w : writes()) out.insert(w.first / 0x1000 * 0x1000);
    return out;
}
// Erased flash reads 0xFF, so a block for which this holds needs no write after an erase.
bool blank(const uint8_t *p, uint32_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0xFF; });
}

// SetUp resets just the recorded calls and the caller id. The board itself is not reset here: each
// test calls Fresh first, because some need a profile of their own, and takes its capsule from the
// flash only after that.
class UpdateFlow : public ::testing::Test {
protected:
    void SetUp() override {
        notifications.clear();
        ZEPH_caller_id = kCaller;
    }
};

// --- The validation total ---------------------------------------------------------------

struct ValidationTotalIsTheBlocksOfEveryVisitedAreaPlusStoreAndSignatureCase {
    // One row: whether the image keeps its SICF record, the flags given to the check, and the
    // block count the check must leave behind.
    const char *what;
    bool sicf;
    uint32_t flags;
    uint32_t total;
};
// The full total is 2608 blocks of the eight areas that an identical update skips, 64 of
// FV_US_MAIN, 96 of the two NVRAM areas, 4 of the store and 1 for the signature: 2773. Without a
// SICF record the store's 4 drop out, giving 2769. With the whole backup area the partial total is
// 16, not 4 + 16, so the store is not counted on top of it.
const ValidationTotalIsTheBlocksOfEveryVisitedAreaPlusStoreAndSignatureCase kValidationTotalIsTheBlocksOfEveryVisitedAreaPlusStoreAndSignature[] = {
    {"no flags", true, 0, 2773},
    {"no SICF record in the image", false, 0, 2769},
    {"partial", true, FLAG_PARTIAL, 4},
    {"partial, whole backup area", true, FLAG_PARTIAL | FLAG_WRITE_FV_BACKUP, 16},
    {"partial with NVRAM", true, FLAG_PARTIAL | FLAG_CLEAR_NVRAM, 4 + 96},
    {"partial with FV_US_MAIN", true, FLAG_PARTIAL | FLAG_WRITE_US_MAIN, 4 + 64 + 1},
};
// The parameter is a row index rather than the row, which keeps the table a plain array.
class UpdateFlowValidationTotalIsTheBlocksOfEveryVisitedAreaPlusStoreAndSignature : public UpdateFlow, public ::testing::WithParamInterface<size_t> {};
// Runs the check alone, without a callback, and then looks at the count it leaves, its message and
// the requests the firmware saw.
TEST_P(UpdateFlowValidationTotalIsTheBlocksOfEveryVisitedAreaPlusStoreAndSignature, Case) {
    const ValidationTotalIsTheBlocksOfEveryVisitedAreaPlusStoreAndSignatureCase &c = kValidationTotalIsTheBlocksOfEveryVisitedAreaPlusStoreAndSignature[GetParam()];
    Fresh();
    std::vector<uint8_t> capsule = capsule_of_flash();
    // Spoils the tag in the image only, so the board's own store still has its SICF. Each match in
    // the 16 KiB is changed, since one left over would bring the store's 4 blocks back into the
    // total.
    if (!c.sicf)
        for (uint32_t at = kRom + kStore; at < kRom + kStore + 0x4000; ++at)
            if (std::memcmp(&capsule[at], "SICF", 4) == 0) capsule[at] = 'X';
    EXPECT_EQ(ZEPH_check_bios_image(capsule.data(), nullptr, c.flags), 0u) << c.what;
    // The count stays set after the check because the update that follows counts down from it.
    EXPECT_EQ(ZEPH_block_count, c.total) << c.what;
    EXPECT_STREQ(ZEPH_message, "Image validation sucessfully completed. ") << c.what;
    EXPECT_TRUE(writes().empty()) << c.what;
    // Passes as well when the check made no flash request at all; a single erase or write would
    // fail it.
    for (const auto &r : firmware().requests)
        EXPECT_TRUE(r.command == 0x21) << "a validation run reads at most: " << c.what;
}
// The range ends at the table's size, so a new row runs without a change here.
INSTANTIATE_TEST_SUITE_P(Table, UpdateFlowValidationTotalIsTheBlocksOfEveryVisitedAreaPlusStoreAndSignature, ::testing::Range<size_t>(0, std::size(kValidationTotalIsTheBlocksOfEveryVisitedAreaPlusStoreAndSignature)));

// --- An identical flash, then an update ---------------------------------------------

TEST_F(UpdateFlow, IdenticalFlashWritesOnlyNvramStoreTailUsMainHeaderAndSignature) {
    Fresh();
    // A copy, because the update changes the chip. It also tells below which NVRAM blocks held
    // data before the run.
    const std::vector<uint8_t> before = firmware().chip.contents();
    std::vector<uint8_t> capsule = capsule_of_flash();
    ASSERT_EQ(ZEPH_check_bios_image(capsule.data(), kCallback, 0), 0u);
    ASSERT_EQ(ZEPH_block_count, 2773u);
    // Drops what the check run recorded, so the counts below belong to the update alone.
    notifications.clear();
    firmware().requests.clear();
    ASSERT_EQ(ZEPH_update_bios_firmware(capsule.data(), kCallback, 0), 0u);
    EXPECT_STREQ(ZEPH_message, "BIOS update successfully completed. ");
    EXPECT_EQ(ZEPH_block_count, 0u);
    EXPECT_EQ(firmware().chip.contents(), before) << "the flash holds the same firmware again";

    // Written: the NVRAM blocks that are not blank (erased first), each area's last
    // block, the store's last block, "FV_US_MAIN"'s first block (its signature is
    // erased for the write) and last block, and the 4-byte signature, last of all.
    std::set<uint32_t> expected = {kStore + 0x3000, kUsMain, kUsMain + kUsMainSize - 0x1000};
    // The two NVRAM areas are 0x30000 bytes each, 48 blocks, together the 96 erases counted below.
    // Block 0x2F000 is the last of its area and is expected even when it is blank.
    for (uint32_t nvram : {0x500000u, 0x530000u})
        for (uint32_t b = 0; b < 0x30000; b += 0x1000)
            if (b == 0x2F000 || !blank(&before[nvram + b], 0x1000)) expected.insert(nvram + b);
    // The signature's own write folds into block kUsMain here, so the line after next checks it
    // separately.
    EXPECT_EQ(written_blocks(), expected);
    ASSERT_FALSE(writes().empty());
    EXPECT_EQ(writes().back(), std::make_pair(kSignature, 4u));

    // Notifications: enable, 96 erases of NVRAM, two per written block, one per block
    // found equal, one more per skipped area, the signature, disable.
    const uint32_t skipped_blocks = 256 + 128 + 224 + 16 + 192 + 256 + 16 + 1520;
    // Includes three blocks outside NVRAM: the store's last and FV_US_MAIN's first and last. The
    // number of NVRAM blocks written is therefore written - 3.
    const size_t written = expected.size();
    // Blocks that were compared and left alone: 62 of FV_US_MAIN's 64, 3 of the store's 4, and the
    // NVRAM blocks that stayed blank.
    const size_t equal_in_written_areas = (64 - 2) + 3 + (96 - (written - 3));
    // The sum follows the board's NVRAM content. With both NVRAM areas blank, written would be 5
    // and the equal blocks 62 + 3 + 94 = 159, which gives 1 + 96 + 10 + 159 + 2608 + 8 + 1 + 1 =
    // 2884 calls.
    EXPECT_EQ(notifications.size(),
              1 + 96 + 2 * written + equal_in_written_areas + skipped_blocks + 8 + 1 + 1);
    // Command 0x24 is the disable, so nothing is reported after flash access has been closed
    // again.
    EXPECT_EQ(notifications.back().record.Command, 0x24);
}

// Changes the SICF payload in the image and runs both steps with FLAG_PARTIAL. The requests must
// stay inside the store, and the total of 4 leaves no room for a signature block.
TEST_F(UpdateFlow, PartialAloneWritesOnlyTheRecordStoreAndNoSignature) {
    Fresh();
    std::vector<uint8_t> capsule = capsule_of_flash();
    // A new SICF record in the image: the store differs in its first block.
    for (uint32_t at = kRom + kStore; at < kRom + kStore + 0x4000; ++at)
        if (std::memcmp(&capsule[at], "SICF", 4) == 0) {
            // A record is a 4-byte tag, a 4-byte length and then the payload, so this is the first
            // payload byte. The exclusive or with a nonzero value makes it differ from the flash
            // whatever it was, while tag and length stay valid.
            capsule[at + 8] ^= 0x5A;
            break;
        }
    ASSERT_EQ(ZEPH_check_bios_image(capsule.data(), kCallback, FLAG_PARTIAL), 0u);
    ASSERT_EQ(ZEPH_block_count, 4u);
    ASSERT_EQ(ZEPH_update_bios_firmware(capsule.data(), kCallback, FLAG_PARTIAL), 0u);
    EXPECT_EQ(ZEPH_block_count, 0u);
    // Bounds the start of each write to the store's 16 KiB; a signature write at 0x690028 would
    // fail the upper bound.
    for (const auto &w : writes()) {
        EXPECT_GE(w.first, kStore);
        EXPECT_LT(w.first, kStore + 0x4000);
    }
    // The first block differs through the changed payload and the last is written in any case. The
    // two between them, 0x565000 and 0x566000, compare equal and are left alone.
    EXPECT_EQ(written_blocks(), (std::set<uint32_t>{kStore, kStore + 0x3000}));
    for (const auto &r : firmware().requests)
        if (r.command == 0x23) EXPECT_EQ(r.buffer_high, 0x80000000u) << "the store's writes are marked";
    // Compared with the capsule as it stands after the run, since the update works on the caller's
    // buffer.
    EXPECT_EQ(std::memcmp(&firmware().chip.contents()[kStore], &capsule[kRom + kStore], 0x4000), 0);
}

// --- Failing blocks -------------------------------------------------------------------------

struct ABlockThatNeverVerifiesIsLeftTheOtherAreasAreWrittenAndTheRunFailsCase {
    // One row: the flash offset of the block that will not program, and whether the signature may
    // still be written. That depends on the block's area: only a failure inside FV_US_MAIN holds
    // the signature back.
    const char *what;
    uint32_t block;
    bool signature_committed;
};
// The second block is 0x6A0000, inside FV_US_MAIN but neither its first nor its last, so it is
// written only because the test changes it.
const ABlockThatNeverVerifiesIsLeftTheOtherAreasAreWrittenAndTheRunFailsCase kABlockThatNeverVerifiesIsLeftTheOtherAreasAreWrittenAndTheRunFails[] = {
    {"a block of FV_MAIN", 0x700000, true},
    {"a block of FV_US_MAIN", kUsMain + 0x10000, false},
};
class UpdateFlowABlockThatNeverVerifiesIsLeftTheOtherAreasAreWrittenAndTheRunFails : public UpdateFlow, public ::testing::WithParamInterface<size_t> {};
// Makes one block of the chip refuse programming and changes that block and one of FV_BB in the
// image. The run must use up its retries, carry on with the later areas and report the failure
// only at the end.
TEST_P(UpdateFlowABlockThatNeverVerifiesIsLeftTheOtherAreasAreWrittenAndTheRunFails, Case) {
    const ABlockThatNeverVerifiesIsLeftTheOtherAreasAreWrittenAndTheRunFailsCase &c = kABlockThatNeverVerifiesIsLeftTheOtherAreasAreWrittenAndTheRunFails[GetParam()];
    Fresh();
    std::vector<uint8_t> capsule = capsule_of_flash();
    // The block has to differ from the flash, or it would be found equal and never programmed.
    capsule[kRom + c.block + 0x10] = 0x00;
    capsule[kRom + 0xF80010] = 0x00;  // FV_BB changes too: written after FV_MAIN
    // The chip takes a block number, not an offset: 0x700000 becomes block 0x700.
    firmware().chip.fail_program(c.block / 0x1000);
    // The check still succeeds, as it programs nothing and so cannot run into the failing block.
    ASSERT_EQ(ZEPH_check_bios_image(capsule.data(), kCallback, 0), 0u) << c.what;
    notifications.clear();
    EXPECT_EQ(ZEPH_update_bios_firmware(capsule.data(), kCallback, 0), kFlashWrite) << c.what;
    EXPECT_STREQ(ZEPH_message,
                 "BIOS update failed: some blocks could not be written. Do not power off; run the "
                 "update again.")
        << c.what;
    // Counts the writes that start at the failing block; the comparison adds 0 or 1 for each.
    size_t tries = 0;
    for (const auto &w : writes()) tries += w.first == c.block;
    // The first attempt and 20 retries.
    EXPECT_EQ(tries, 21u) << c.what;
    // Each retry put back the count its write took: before the final disable the
    // count is where the signature commit (or its absence) leaves it.
    ASSERT_GE(notifications.size(), 2u);
    EXPECT_EQ(notifications.back().record.Command, 0x24);
    // The entry before the final disable. The check's total includes one for the signature, so if
    // the signature is held back, 1 remains; if it is written, the count reaches 0. A retry that
    // failed to restore its count would push the number lower.
    EXPECT_EQ(notifications[notifications.size() - 2].block_count, c.signature_committed ? 0u : 1u)
        << c.what;
    // The count ends at zero even when a block was left over, so zero alone does not mean success;
    // the return value does.
    EXPECT_EQ(ZEPH_block_count, 0u);
    EXPECT_EQ(firmware().chip.contents()[0xF80010], 0x00) << "FV_BB is still written: " << c.what;
    // Offset and length together identify the commit, because the write of the area's first block
    // starts at kUsMain and not at kSignature.
    const bool committed = !writes().empty() && writes().back() == std::make_pair(kSignature, 4u);
    EXPECT_EQ(committed, c.signature_committed) << c.what;
    // The flash itself must agree with the request log: with a damaged FV_US_MAIN the volume has
    // no "_FVH", so it cannot pass for a complete one.
    EXPECT_EQ(std::memcmp(&firmware().chip.contents()[kSignature], "_FVH", 4) == 0,
              c.signature_committed)
        << c.what;
    // Must read zero after the failed run in both rows, whether or not the signature was written.
    EXPECT_EQ(vboard::Board::get().variables().read("FTMActiveFlag", 0), 0u);
}
INSTANTIATE_TEST_SUITE_P(Table, UpdateFlowABlockThatNeverVerifiesIsLeftTheOtherAreasAreWrittenAndTheRunFails, ::testing::Range<size_t>(0, std::size(kABlockThatNeverVerifiesIsLeftTheOtherAreasAreWrittenAndTheRunFails)));

// Leaves out the check, which would have set the count. Each finished block then takes one from an
// unsigned zero, which wraps to 0xFFFFFFFF and goes down from there, until the end of the run sets
// it to zero.
TEST_F(UpdateFlow, AnUpdateWithoutACheckCountsDownPastZeroAndEndsAtZero) {
    Fresh();
    std::vector<uint8_t> capsule = capsule_of_flash();
    ASSERT_EQ(ZEPH_block_count, 0u);
    ASSERT_EQ(ZEPH_update_bios_firmware(capsule.data(), kCallback, 0), 0u);
    EXPECT_EQ(ZEPH_block_count, 0u);
    bool wrapped = false;
    // A full run takes about 2773 off, so wrapped values stay above 0xFFFFF000 and well clear of
    // this limit, while a genuine block count is far below it.
    for (const Notification &n : notifications) wrapped |= n.block_count > 0xFFFF0000u;
    EXPECT_TRUE(wrapped);
}

// Catches the data buffer in the callback, at the moment the area's first block is handed over,
// and then checks that flash and image both end up with the signature in place.
TEST_F(UpdateFlow, FvUsMainIsWrittenWithItsSignatureClearedAndTheSignatureLast) {
    Fresh();
    std::vector<uint8_t> capsule = capsule_of_flash();
    capsule[kRom + kUsMain + 0x8000] ^= 0xFF;
    ASSERT_EQ(ZEPH_check_bios_image(capsule.data(), kCallback, 0), 0u);
    Board &b = Board::get();
    std::vector<uint32_t> signature_seen;
    notifications.clear();
    // Look at the data buffer when the first block of the area is handed over.
    static std::vector<uint32_t> *seen = nullptr;
    // The callback must convert to a plain function pointer, so its lambda cannot capture
    // anything. It reaches the local vector through this static pointer, set anew before the
    // update starts.
    seen = &signature_seen;
    auto callback = +[](FlashCommandRecord r) {
        // Length 0x1000 singles out the write of the whole first block. The buffer address is a
        // physical one, so the value is read through the board's memory rather than through a
        // pointer.
        if (r.Command == 0x23 && r.FlashOffset == kUsMain && r.Length == 0x1000)
            seen->push_back(Board::get().memory.read32(r.BufferAddress + 40));
    };
    ASSERT_EQ(ZEPH_update_bios_firmware(capsule.data(), reinterpret_cast<void *>(callback), 0), 0u);
    // (Blocks found equal afterwards notify with the same record again.)
    ASSERT_FALSE(signature_seen.empty());
    // Only the first sighting counts: a later call with the same record may find other data in the
    // buffer. All ones is the erased state, so the volume stays unrecognisable until the last
    // write.
    EXPECT_EQ(signature_seen.front(), 0xFFFFFFFFu);
    EXPECT_EQ(writes().back(), std::make_pair(kSignature, 4u));
    EXPECT_EQ(std::memcmp(&firmware().chip.contents()[kSignature], "_FVH", 4), 0);
    // The signature was cleared in the caller's capsule and has to be restored there, or a second
    // run with the same buffer would start from a damaged image.
    EXPECT_EQ(std::memcmp(&capsule[kRom + kSignature], "_FVH", 4), 0) << "the image gets it back";
    (void)b;
}

// --- Carried-over records ---------------------------------------------------------------

uint32_t bsa_at() { return layout::kBsaRecordAt; }

// One row: the record's length field in the flash and in the image, and whether the board's
// payload must survive the update.
struct BsaRecordIsCarriedOverOnlyWithOneLengthInsideTheAreaCase {
    const char *what;
    uint32_t flash_length, image_length;
    bool carried;
};
// The last row has equal lengths, so it is refused for its size alone: 0x40000 is the whole of
// FV_US_MAIN, and with the 8 bytes ahead of the payload such a record cannot fit, wherever in the
// area it starts.
const BsaRecordIsCarriedOverOnlyWithOneLengthInsideTheAreaCase kBsaRecordIsCarriedOverOnlyWithOneLengthInsideTheArea[] = {
    {"same length", 64, 64, true},
    {"lengths differ", 64, 48, false},
    {"a length past FV_US_MAIN", 0x40000, 0x40000, false},
};
class UpdateFlowBsaRecordIsCarriedOverOnlyWithOneLengthInsideTheArea : public UpdateFlow, public ::testing::WithParamInterface<size_t> {};
// Fills the record's payload with 0x11 on the board and 0x22 in the image, so that after the
// update a single byte tells whose record is in the flash.
TEST_P(UpdateFlowBsaRecordIsCarriedOverOnlyWithOneLengthInsideTheArea, Case) {
    const BsaRecordIsCarriedOverOnlyWithOneLengthInsideTheAreaCase &c = kBsaRecordIsCarriedOverOnlyWithOneLengthInsideTheArea[GetParam()];
    Fresh();
    std::vector<uint8_t> capsule = capsule_of_flash();
    std::vector<uint8_t> current = firmware().chip.contents();
    std::memcpy(&current[bsa_at() + 4], &c.flash_length, 4);
    // 48 bytes is the shortest length in the table, so the marker stays inside the payload in each
    // row.
    std::fill(current.begin() + bsa_at() + 8, current.begin() + bsa_at() + 8 + 48, 0x11);
    // Loaded after the capsule was made, so the board's changes do not reach the image.
    firmware().chip.reset(current);
    std::memcpy(&capsule[kRom + bsa_at() + 4], &c.image_length, 4);
    std::fill(capsule.begin() + kRom + bsa_at() + 8, capsule.begin() + kRom + bsa_at() + 8 + 48, 0x22);
    ASSERT_EQ(ZEPH_check_bios_image(capsule.data(), nullptr, 0), 0u) << c.what;
    ASSERT_EQ(ZEPH_update_bios_firmware(capsule.data(), nullptr, 0), 0u) << c.what;
    // When the record is not carried over, the image's own bytes are written like the rest of the
    // area, hence 0x22.
    EXPECT_EQ(firmware().chip.contents()[bsa_at() + 8], c.carried ? 0x11 : 0x22) << c.what;
}
INSTANTIATE_TEST_SUITE_P(Table, UpdateFlowBsaRecordIsCarriedOverOnlyWithOneLengthInsideTheArea, ::testing::Range<size_t>(0, std::size(kBsaRecordIsCarriedOverOnlyWithOneLengthInsideTheArea)));

// Tags of the records in a 16 KiB store.
std::vector<std::string> tags(const uint8_t *store) {
    std::vector<std::string> out;
    // Starts behind the 8-byte store header and goes on while there is room for another record
    // header.
    for (uint32_t at = 8; at + 8 <= 0x4000;) {
        uint32_t tag, length;
        std::memcpy(&tag, store + at, 4);
        std::memcpy(&length, store + at + 4, 4);
        // A tag of all ones is erased flash and marks the end of the records.
        if (tag == 0xFFFFFFFF || at + 8 + ((length + 3) & ~3u) > 0x4000) break;
        // The length is given because a tag has no terminator; the record's length field follows
        // directly.
        out.emplace_back(reinterpret_cast<const char *>(store + at), 4);
        // Payloads are padded to 4 bytes while the length field keeps the true size: length 10
        // advances by 8 + 12 = 20.
        at += 8 + ((length + 3) & ~3u);
    }
    return out;
}

// Gives the board three records with SICF in the middle and the image a store of its own. The
// merged store must keep the board's other records in their order, take SICF from the image, put
// it last, and drop the image's other records.
TEST_F(UpdateFlow, RecordStoreKeepsTheBoardsRecordsWithTheImagesSicf) {
    Fresh(Json::parse(R"({"flash": {"layout": {"records": [
        {"tag": "CMOS", "length": 128}, {"tag": "SICF", "length": 64}, {"tag": "BRD1", "length": 10}]}}})"));
    std::vector<uint8_t> capsule = capsule_of_flash();
    // The new image's store: other records and a different SICF.
    uint8_t *store = &capsule[kRom + kStore];
    // Erases all but the 8-byte header, so the walk ends right after the two records placed below.
    std::fill(store + 8, store + 0x4000, 0xFF);
    // The tags are numbers whose low byte comes first in memory, so they read backwards in
    // hexadecimal.
    const uint32_t records[][2] = {{0x5745454E /* NEEW */, 20}, {0x46434953 /* SICF */, 5}};
    uint32_t at = 8;
    for (const auto &r : records) {
        std::memcpy(store + at, &r[0], 4);
        std::memcpy(store + at + 4, &r[1], 4);
        std::memset(store + at + 8, 0x77, r[1]);
        // Record starts are 8 and 36, and the free space begins at 52: length 20 takes 28 bytes,
        // length 5 is padded to 8 and takes 16.
        at += 8 + ((r[1] + 3) & ~3u);
    }
    ASSERT_EQ(ZEPH_check_bios_image(capsule.data(), nullptr, 0), 0u);
    ASSERT_EQ(ZEPH_update_bios_firmware(capsule.data(), nullptr, 0), 0u);
    const uint8_t *flash = &firmware().chip.contents()[kStore];
    EXPECT_EQ(tags(flash), (std::vector<std::string>{"CMOS", "BRD1", "SICF"}));
    EXPECT_EQ(std::memcmp(flash, "$RST", 4), 0) << "the board's store header";
    // 8 for the store header, 136 for CMOS (8 + 128), 20 for BRD1 (8 + 10 padded to 12) and 8 for
    // SICF's own header: offset 172 is the first byte of its payload.
    EXPECT_EQ(flash[8 + 136 + 20 + 8], 0x77) << "the image's SICF payload";
}

// Without a SICF in the image there is nothing to merge, so the store must stay untouched on both
// sides: no write reaches it in the flash, and its copy in the capsule is not altered.
TEST_F(UpdateFlow, AStoreWithoutSicfIsNeitherMergedNorWritten) {
    Fresh();
    std::vector<uint8_t> capsule = capsule_of_flash();
    for (uint32_t at = kRom + kStore; at < kRom + kStore + 0x4000; ++at)
        if (std::memcmp(&capsule[at], "SICF", 4) == 0) capsule[at] = 'X';
    // Taken before the check, so a change made by either step would show.
    const std::vector<uint8_t> image_store(capsule.begin() + kRom + kStore,
                                           capsule.begin() + kRom + kStore + 0x4000);
    ASSERT_EQ(ZEPH_check_bios_image(capsule.data(), nullptr, 0), 0u);
    ASSERT_EQ(ZEPH_update_bios_firmware(capsule.data(), nullptr, 0), 0u);
    for (const auto &w : writes()) EXPECT_FALSE(w.first >= kStore && w.first < kStore + 0x4000);
    EXPECT_TRUE(std::equal(image_store.begin(), image_store.end(), capsule.begin() + kRom + kStore));
}

// Breaks the second record before the capsule is made, so the image carries the damage too. The
// check must still succeed and treat the store as one without SICF.
TEST_F(UpdateFlow, RecordLengthsPastTheStoreEndTheWalk) {
    Fresh();
    std::vector<uint8_t> current = firmware().chip.contents();
    // The board's second record claims more than the store holds.
    const uint32_t first = 8 + 128, huge = 0xFFFFFFF0;
    // Skips the 8-byte store header and the whole first record, 8 + 128 bytes, and then the second
    // record's tag, to land on its length field.
    std::memcpy(&current[kStore + 8 + first + 4], &huge, 4);
    firmware().chip.reset(current);
    std::vector<uint8_t> capsule = capsule_of_flash();
    ASSERT_EQ(ZEPH_check_bios_image(capsule.data(), nullptr, 0), 0u) << "the image's own walk stops too";
    // 2773 less the store's 4 blocks.
    EXPECT_EQ(ZEPH_block_count, 2769u) << "its SICF lies behind the broken record";
}

// The counterpart with an intact image: the capsule is taken first and only the board's store is
// broken afterwards.
TEST_F(UpdateFlow, ABrokenRecordOnTheBoardEndsWhatTheMergeKeeps) {
    Fresh();
    std::vector<uint8_t> good = capsule_of_flash();
    std::vector<uint8_t> current = firmware().chip.contents();
    const uint32_t first = 8 + 128, huge = 0xFFFFFFF0;
    std::memcpy(&current[kStore + 8 + first + 4], &huge, 4);
    firmware().chip.reset(current);
    ASSERT_EQ(ZEPH_check_bios_image(good.data(), nullptr, 0), 0u);
    ASSERT_EQ(ZEPH_update_bios_firmware(good.data(), nullptr, 0), 0u);
    // CMOS lies before the break and is kept. From the second record on nothing of the board's is
    // taken over, and the image's SICF follows directly.
    EXPECT_EQ(tags(&firmware().chip.contents()[kStore]), (std::vector<std::string>{"CMOS", "SICF"}));
}

}  // namespace
}  // namespace update_flow_test
