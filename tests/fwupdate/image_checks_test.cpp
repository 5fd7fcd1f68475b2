// The checks before anything is written (the current firmware's identity block, the
// volumes a partial write needs, the capsule's form), the image read, the pre-checks,
// and what the module keeps mapped between calls.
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
#include "vboard/firmware/update_variable_service.h"
#include "vboard/firmware/variable_store.h"

using vboard::Board;
using vboard::Json;

// Its helpers share names with its neighbours' in the executable's one unit.
namespace image_checks_test {
namespace {

namespace layout = vboard::firmware_layout;
// Offset of the ROM image inside a built capsule, so capsule[kRom + x] is the byte meant for flash
// offset x.
constexpr uint32_t kRom = 0x1000;
vboard::FlashFirmware &firmware() { return vboard::Board::get().flash(); }

// A fresh board, with the module's caller the one its checks admit.
Board &fresh_admitted(const Json &overrides = Json::object()) {
    // The board is replaced first and the caller id set after it, so each test starts from the
    // same admitted state whatever an earlier one left in the global.
    Board &b = testsupport::Fresh(overrides);
    ZEPH_caller_id = 0x0100;
    return b;
}
// Changes the board's flash through its inspection side.
template <typename Edit>
void edit_flash(Edit edit) {
    // The edit works on a copy and the whole image is put back with reset, so no flash request or
    // SMI of the module is involved in the change.
    std::vector<uint8_t> bytes = firmware().chip.contents();
    edit(bytes);
    firmware().chip.reset(bytes);
}
// The GUID in the byte order it has in flash; the search for the identity block keys on it.
const std::vector<uint8_t> kIdGuid = {0x19, 0x4F, 0xC1, 0x4C, 0x26, 0xC6, 0xB6, 0x4A,
                                      0x9D, 0xEA, 0xCA, 0x6C, 0x01, 0xFD, 0x10, 0xCD};

// The identity block's bytes at `at`, with one field changed.
void put_block(std::vector<uint8_t> &f, uint32_t guid_at, const char *board, const char *maker) {
    // Lays down a complete block: the 16 GUID bytes at guid_at, then the block itself 28 bytes
    // after the GUID's start. The caller must leave room for 28 + 157 = 185 bytes from guid_at.
    std::copy(kIdGuid.begin(), kIdGuid.end(), f.begin() + guid_at);
    uint8_t *block = &f[guid_at + 28];
    // Zeroing all 157 bytes first removes whatever the flash held there. It also leaves the type
    // byte at offset 11 at 0, where the value 2 would be refused.
    std::memset(block, 0, 157);
    std::memcpy(block, "$BOOTEFI$", 9);
    // The board identifier has offsets 14 to 73 and the maker 74 to 105, terminators included, so
    // a name must stay under 60 or 32 characters. The platform code at 106 is five characters
    // without a terminator of its own.
    std::strcpy(reinterpret_cast<char *>(block + 14), board);
    std::strcpy(reinterpret_cast<char *>(block + 74), maker);
    std::memcpy(block + 106, "R3917", 5);
}
// Inverting one byte is enough to hide the board's own block from the search. Being an XOR, a
// second call would bring it back.
void remove_identity(std::vector<uint8_t> &f) { f[layout::kIdentityFileAt] ^= 0xFF; }

// One row: a change to the current flash, the flags passed to the check and the code it must
// return. The edit is a plain function pointer, so the lambdas in the table can't capture
// anything.
struct TheCurrentFirmwaresIdentityBlockDecidesCase {
    const char *what;
    void (*edit)(std::vector<uint8_t> &);
    uint32_t flags;
    uint32_t result;
};
// The rows pin down a search from the end of flash towards the start, on offsets that are
// multiples of 8, which stops at the first full GUID match and never accepts offset 0. Copies that
// must be ignored name the maker OTHER, so using one would give 0x80000004 instead of 0. The
// identifier row overwrites the terminator after the 21 characters of NOVA-RIDGE-X900Q-R-K2, which
// lengthens the string by one. The FV_MAIN rows clear the first byte of the volume header's
// signature, at offset 40; that matters only for a partial write with the volume check on.
const TheCurrentFirmwaresIdentityBlockDecidesCase kTheCurrentFirmwaresIdentityBlockDecides[] = {
    {"the board's own firmware", [](std::vector<uint8_t> &) {}, 0, 0},
    {"GUID only at offset 0",
     [](std::vector<uint8_t> &f) {
         // The real block has to go first, otherwise the search would find it and the copy at
         // offset 0 would prove nothing.
         remove_identity(f);
         put_block(f, 0, "NOVA-RIDGE-X900Q-R-K2", "ORVA");
     },
     0, 0x80000010},
    {"no block, platform checks off", remove_identity, FLAG_NO_PLATFORM_CHECK, 0x80000010},
    {"a second copy nearer the end wins",
     [](std::vector<uint8_t> &f) { put_block(f, 0xFF0000, "NOVA-RIDGE-X900Q-R-K2", "OTHER"); }, 0,
     0x80000004},
    {"a copy nearer the start does not",
     [](std::vector<uint8_t> &f) { put_block(f, 0x6D8000, "NOVA-RIDGE-X900Q-R-K2", "OTHER"); }, 0, 0},
    {"nor one nearer the end at an offset not a multiple of 8",
     [](std::vector<uint8_t> &f) { put_block(f, 0xFF0004, "NOVA-RIDGE-X900Q-R-K2", "OTHER"); }, 0, 0},
    {"nor one nearer the end whose GUID differs in its fifth byte",
     [](std::vector<uint8_t> &f) {
         put_block(f, 0xFF0000, "NOVA-RIDGE-X900Q-R-K2", "OTHER");
         // Everything else in the copy stays valid, so a comparison of only the first four GUID
         // bytes would take it and return 0x80000004.
         f[0xFF0000 + 4] ^= 1;
     },
     0, 0},
    {"nor one whose GUID differs in its last byte",
     [](std::vector<uint8_t> &f) {
         put_block(f, 0xFF0000, "NOVA-RIDGE-X900Q-R-K2", "OTHER");
         // The same trap for a comparison that stops short of the sixteenth byte.
         f[0xFF0000 + 15] ^= 1;
     },
     0, 0},
    {"board identifier with one more character",
     [](std::vector<uint8_t> &f) { f[layout::kIdentityBlockAt + 14 + 21] = 'X'; }, 0, 0x80000002},
    {"platform code", [](std::vector<uint8_t> &f) { f[layout::kIdentityBlockAt + 110] = '8'; }, 0,
     0x80000001},
    {"type byte 2", [](std::vector<uint8_t> &f) { f[layout::kIdentityBlockAt + 11] = 2; }, 0, 0x80000005},
    {"type byte 2, platform checks off",
     [](std::vector<uint8_t> &f) { f[layout::kIdentityBlockAt + 11] = 2; }, FLAG_NO_PLATFORM_CHECK, 0},
    {"a block too near the end to hold 157 bytes",
     [](std::vector<uint8_t> &f) {
         remove_identity(f);
         // The GUID lies fully inside the flash, but a block starting at the signature's 0xFFFF80
         // has only 128 bytes left before 0x1000000, fewer than the 157 it needs. Platform checks
         // are off in this row, so the refusal comes from finding no usable block.
         std::copy(kIdGuid.begin(), kIdGuid.end(), f.begin() + 0xFFFF40);
         std::memcpy(&f[0xFFFF80], "$BOOTEFI$", 9);
     },
     FLAG_NO_PLATFORM_CHECK, 0x80000010},
    {"partial: FV_MAIN without a volume header",
     [](std::vector<uint8_t> &f) { f[0x6D0000 + 40] = 0; }, FLAG_PARTIAL, 0x80000009},
    {"partial, no volume check", [](std::vector<uint8_t> &f) { f[0x6D0000 + 40] = 0; },
     FLAG_PARTIAL | FLAG_NO_VOLUME_CHECK, 0},
    {"FV_MAIN without a header, not partial", [](std::vector<uint8_t> &f) { f[0x6D0000 + 40] = 0; }, 0,
     0},
};
class PlatformChecksTheCurrentFirmwaresIdentityBlockDecides : public ::testing::TestWithParam<size_t> {};
TEST_P(PlatformChecksTheCurrentFirmwaresIdentityBlockDecides, Case) {
    const TheCurrentFirmwaresIdentityBlockDecidesCase &c = kTheCurrentFirmwaresIdentityBlockDecides[GetParam()];
    Board &b = fresh_admitted();
    // Built before the edit, so the capsule carries the unedited image and only the current flash
    // differs from row to row.
    std::vector<uint8_t> capsule = tools::make_capsule(firmware().chip.contents());
    edit_flash(c.edit);
    // A marker that shows whether the call wrote a message: these refusals must leave the caller's
    // text as it was.
    std::strcpy(ZEPH_message, "before");
    b.smi.clear_log();
    EXPECT_EQ(ZEPH_check_bios_image(capsule.data(), nullptr, c.flags), c.result) << c.what;
    // A refusal at this stage comes before any contact with the firmware, hence the empty SMI log.
    if (c.result != 0) {
        EXPECT_STREQ(ZEPH_message, "before") << c.what;
        EXPECT_TRUE(b.smi.log().empty()) << c.what;
    }
    EXPECT_LE(b.memory.live_mappings(), 8u) << c.what;  // the secure-flash discovery at most
}
// The range follows the table's size, so a new row becomes a test without further change. The
// parameter is the row's index.
INSTANTIATE_TEST_SUITE_P(Table, PlatformChecksTheCurrentFirmwaresIdentityBlockDecides, ::testing::Range<size_t>(0, std::size(kTheCurrentFirmwaresIdentityBlockDecides)));

// One row overwrites `width` bytes at capsule offset `at` with `value`, then names the expected
// code and message.
struct FormAndSizeAreCheckedBeforeTheLoadCase {
    const char *what;
    uint32_t at, value, width;
    uint32_t result;
    const char *message;
};
// Offsets 0, 16 and 24 are the capsule header's GUID, header size and total size; 28 holds the
// 16-bit offset of the ROM image. The last two rows sit on either side of the limit: a
// 0x1000000-byte image at 0x1000 ends at 0x1001000, exactly the capsule's end, while one at 0x1001
// would end one byte beyond it.
const FormAndSizeAreCheckedBeforeTheLoadCase kFormAndSizeAreCheckedBeforeTheLoad[] = {
    {"header size 0x800", 16, 0x800, 4, 0x80001000,
     "The file format is not correct. Ensure that the filename extension is .CAP."},
    {"another GUID", 0, 0x4A3CA68C, 4, 0x80001000,
     "The file format is not correct. Ensure that the filename extension is .CAP."},
    {"capsule size 0x1000000", 24, 0x1000000, 4, 0x80001001, "Failed to securely load BIOS."},
    {"ROM image past the capsule's end", 28, 0x1001, 2, 0x80001000,
     "The file format is not correct. Ensure that the filename extension is .CAP."},
    {"ROM image ending at the capsule's end", 28, 0x1000, 2, 0, "Image validation sucessfully completed. "},
};
class CapsuleChecksFormAndSizeAreCheckedBeforeTheLoad : public ::testing::TestWithParam<size_t> {};
TEST_P(CapsuleChecksFormAndSizeAreCheckedBeforeTheLoad, Case) {
    const FormAndSizeAreCheckedBeforeTheLoadCase &c = kFormAndSizeAreCheckedBeforeTheLoad[GetParam()];
    fresh_admitted();
    std::vector<uint8_t> capsule = tools::make_capsule(firmware().chip.contents());
    // Copies the low-order bytes of the value, which relies on a little-endian host. With width 2
    // the two bytes after the field keep their contents.
    std::memcpy(&capsule[c.at], &c.value, c.width);
    EXPECT_EQ(ZEPH_check_bios_image(capsule.data(), nullptr, 0), c.result) << c.what;
    EXPECT_STREQ(ZEPH_message, c.message) << c.what;
    // An empty load list proves that the refusal came from the header alone, before any part of
    // the capsule was handed to the firmware.
    if (c.result) EXPECT_TRUE(firmware().loads.empty()) << c.what;
    else EXPECT_EQ(firmware().loads.size(), 257u) << c.what;
}
INSTANTIATE_TEST_SUITE_P(Table, CapsuleChecksFormAndSizeAreCheckedBeforeTheLoad, ::testing::Range<size_t>(0, std::size(kFormAndSizeAreCheckedBeforeTheLoad)));

TEST(CapsuleChecks, ARejectingFirmwareLeavesTheFlashAlone) {
    fresh_admitted(Json::parse(R"({"flash": {"secure_flash": {"verify": "reject"}}})"));
    const std::vector<uint8_t> before = firmware().chip.contents();
    std::vector<uint8_t> capsule = tools::make_capsule(before);
    // A write that got through would show in the final comparison only where capsule and flash
    // differ, so one byte of the image, at flash offset 0x700000, is set to 0.
    capsule[kRom + 0x700000] = 0;
    EXPECT_EQ(ZEPH_check_bios_image(capsule.data(), nullptr, 0), 0x80001002u);
    EXPECT_STREQ(ZEPH_message, "Security verification failed.");
    // The update must meet the same rejection by itself and return the same code, not go ahead
    // after the failed check.
    EXPECT_EQ(ZEPH_update_bios_firmware(capsule.data(), nullptr, 0), 0x80001002u);
    EXPECT_EQ(firmware().chip.contents(), before);
}

// --- Reading the current image ------------------------------------------------------------

struct ImageReadCase {
    uint32_t size;
    uint32_t result;
    uint32_t size_after;
};
// 16 MiB is the smallest size accepted. One byte less is refused with the size left alone, and 32
// MiB is accepted but reduced to the 16 MiB actually covered.
const ImageReadCase kImageRead[] = {
    {0x00FFFFFF, 0x80000021, 0x00FFFFFF}, {0x01000000, 0, 0x01000000}, {0x02000000, 0, 0x01000000}};
class ImageRead : public ::testing::TestWithParam<size_t> {};
TEST_P(ImageRead, CopiesAllButTheFirstFiveMegabytesAndSetsTheSize) {
    const ImageReadCase &c = kImageRead[GetParam()];
    Board &b = fresh_admitted();
    // The buffer stays at 16 MiB even in the row that claims 32 MiB, so the read must not go by
    // the claimed size. The 0xA5 fill makes untouched bytes recognisable.
    std::vector<uint8_t> buffer(0x01000000, 0xA5);
    uint32_t size = c.size;
    EXPECT_EQ(ZEPH_get_bios_image(buffer.data(), &size), c.result) << std::hex << c.size;
    EXPECT_EQ(size, c.size_after);
    EXPECT_TRUE(b.smi.log().empty() || c.result == 0) << "no SMI for a refused read";
    for (const auto &e : b.smi.log()) EXPECT_LT(e.command, 0x20) << "only the secure-flash set-up";
    if (c.result != 0) {
        EXPECT_STREQ(ZEPH_message, "Incorrect bios size in DMI.");
        return;
    }
    EXPECT_STREQ(ZEPH_message, "Image read successfully completed.");
    // 0x500000 is 5 MiB: below it the fill must survive, and from there on the buffer must match
    // the flash at the same offsets.
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 0x500000, [](uint8_t v) { return v == 0xA5; }));
    EXPECT_TRUE(std::equal(buffer.begin() + 0x500000, buffer.end(),
                           firmware().chip.contents().begin() + 0x500000));
    // The image is obtained without a single request to the flash firmware.
    EXPECT_TRUE(firmware().requests.empty());
}
INSTANTIATE_TEST_SUITE_P(Table, ImageRead, ::testing::Range<size_t>(0, std::size(kImageRead)));

TEST(ImageReadPlatform, AnotherPlatformCodeIsRefused) {
    fresh_admitted();
    // Changes the first character of the platform code. The message is the same as for a size that
    // is too small, so only the code, 0x80000001 against 0x80000021, tells the two apart.
    edit_flash([](std::vector<uint8_t> &f) { f[layout::kIdentityBlockAt + 106] = 'X'; });
    std::vector<uint8_t> buffer(0x01000000);
    uint32_t size = 0x01000000;
    EXPECT_EQ(ZEPH_get_bios_image(buffer.data(), &size), 0x80000001u);
    EXPECT_STREQ(ZEPH_message, "Incorrect bios size in DMI.");
}

// --- Pre-checks --------------------------------------------------------------------------------

struct MeVersionCase {
    const char *version;
    uint32_t result;
};
const MeVersionCase kMeVersion[] = {
    {"[16, 1, 30, 2263]", 1}, {"[16, 1, 30, 2264]", 0}, {"[15, 0, 0, 1]", 0},
    {"[16, 0, 99, 9999]", 1}, {"[16, 2, 0, 0]", 0},
};
class PreCheckMe : public ::testing::TestWithParam<size_t> {};
TEST_P(PreCheckMe, MeVersionAgainstTheThreshold) {
    const MeVersionCase &c = kMeVersion[GetParam()];
    // The version is spliced in as JSON text, so each row must be a valid array; the three closing
    // braces end the objects opened before it.
    fresh_admitted(Json::parse(std::string(R"({"flash": {"layout": {"me_version": )") + c.version + "}}}"));
    // Neither 0 nor 1, so a result the call failed to set would be noticed.
    uint32_t result = 7;
    // The return value only says that the version could be read; the verdict is in `result`, and
    // it is 0 for both verdicts.
    EXPECT_EQ(ZEPH_platform_specific_update_pre_check(1, &result), 0u) << c.version;
    EXPECT_EQ(result, c.result) << c.version;
    if (c.result)
        EXPECT_EQ(std::string(ZEPH_message).rfind("Please back up your Bitlocker recovery key", 0), 0u);
    else
        EXPECT_STREQ(ZEPH_message, "Get current ME version successfully.");
    // Reading the version needs the flash interface enabled, and it must be off again once the
    // call returns.
    EXPECT_FALSE(firmware().enabled);
}
INSTANTIATE_TEST_SUITE_P(Table, PreCheckMe, ::testing::Range<size_t>(0, std::size(kMeVersion)));

TEST(PreChecks, AManifestTooNearTheEndOfTheReadIsNotFound) {
    // No version is configured here, because a complete manifest elsewhere in the read would be
    // found and hide the case under test.
    fresh_admitted(Json::parse(R"({"flash": {"layout": {"me_version": null}}})"));
    edit_flash([](std::vector<uint8_t> &f) {
        std::memcpy(&f[0x1FFF4], "$MN2", 4);  // its version words would lie past 128 KiB
        // Byte 0x1FFFC, eight after the start of the tag, would be the major version. Only four
        // bytes are left from there to 0x20000, too few for the whole version.
        f[0x1FFFC] = 16;
    });
    uint32_t result = 7;
    EXPECT_EQ(ZEPH_platform_specific_update_pre_check(1, &result), 0x80000010u);
    // The failure path clears the result, so the 7 set above must not survive.
    EXPECT_EQ(result, 0u);
    EXPECT_STREQ(ZEPH_message, "Driver shell error.");
    EXPECT_EQ(firmware().requests.back().command, 0x24) << "disabled on the failure path";
}

TEST(PreChecks, AfterACheckTheMeVersionRaisesTheReadOnly) {
    Board &b = fresh_admitted();
    std::vector<uint8_t> capsule = tools::make_capsule(firmware().chip.contents());
    ASSERT_EQ(ZEPH_check_bios_image(capsule.data(), nullptr, 0), 0u);
    // Drops the SMIs of the check itself. What remains shows that the secure-flash set-up is kept
    // from the check and not repeated for the read.
    b.smi.clear_log();
    uint32_t result = 0;
    ASSERT_EQ(ZEPH_platform_specific_update_pre_check(1, &result), 0u);
    EXPECT_EQ(b.smi.commands(), std::vector<uint8_t>{0x21});
}

struct FirmwareSettingIsByteThreeWithoutBitOneCase {
    const char *what;
    const char *profile;
    uint32_t result;
};
// The result is the byte with mask 0x02 removed: 7 gives 5 and 255 gives 0xFD. A missing variable
// and a firmware that doesn't answer both give 0 with a successful return, so a caller can't tell
// them from a stored 0. Without ANVM the variable is still read.
const FirmwareSettingIsByteThreeWithoutBitOneCase kFirmwareSettingIsByteThreeWithoutBitOne[] = {
    {"0x07", R"({"variables": {"store": {"AmiWrapperSetup": {"bytes": {"0x03": 7}}}}})", 5},
    {"default", R"({})", 1},
    {"no ANVM", R"({"variable_service": {"anvm": false}, "variables": {"store": {"AmiWrapperSetup": {"bytes": {"0x03": 255}}}}})", 0xFD},
    {"variable missing", R"({"variables": {"store": {"AmiWrapperSetup": null}}})", 0},
    {"firmware does not answer", R"({"variable_service": {"handles_requests": false}})", 0},
};
class PreChecksFirmwareSettingIsByteThreeWithoutBitOne : public ::testing::TestWithParam<size_t> {};
TEST_P(PreChecksFirmwareSettingIsByteThreeWithoutBitOne, Case) {
    const FirmwareSettingIsByteThreeWithoutBitOneCase &c = kFirmwareSettingIsByteThreeWithoutBitOne[GetParam()];
    Board &b = fresh_admitted(Json::parse(c.profile));
    uint32_t result = 0xEEEE;
    EXPECT_EQ(ZEPH_platform_specific_update_pre_check(3, &result), 0u) << c.what;
    EXPECT_EQ(result, c.result) << c.what;
    // On a fresh board this pre-check has nothing to keep, so each mapping and allocation it made
    // must be released, also when the firmware doesn't answer.
    EXPECT_EQ(b.memory.live_mappings(), 0u) << c.what;
    EXPECT_EQ(b.memory.live_allocations(), 0u) << c.what;
}
INSTANTIATE_TEST_SUITE_P(Table, PreChecksFirmwareSettingIsByteThreeWithoutBitOne, ::testing::Range<size_t>(0, std::size(kFirmwareSettingIsByteThreeWithoutBitOne)));

TEST(UpdateOutcome, FtmActiveFlagIsSetAfterASuccessfulWrite) {
    Board &b = fresh_admitted();
    std::vector<uint8_t> capsule = tools::make_capsule(firmware().chip.contents());
    // The flag is passed to the check as well, to show that only the update acts on it.
    ASSERT_EQ(ZEPH_check_bios_image(capsule.data(), nullptr, FLAG_SET_FTM_ACTIVE), 0u);
    EXPECT_EQ(vboard::Board::get().variables().read("FTMActiveFlag", 0), 0u) << "not in a validation run";
    ASSERT_EQ(ZEPH_update_bios_firmware(capsule.data(), nullptr, FLAG_SET_FTM_ACTIVE), 0u);
    EXPECT_EQ(vboard::Board::get().variables().read("FTMActiveFlag", 0), 1u);
    // Looks at the most recent variable call, so the flag's write must be the last one the update
    // makes.
    const auto &call = vboard::Board::get().variable_service().calls.back();
    EXPECT_EQ(call.function, 3u);
    // 7 combines the UEFI attributes non-volatile (1), boot service access (2) and runtime access
    // (4).
    EXPECT_EQ(call.attributes, 7u);
    EXPECT_EQ(call.data_size, 1u);
    (void)b;
}

// --- What stays between calls ----------------------------------------------------------------

// Live mappings and allocations by (physical, length).
std::multiset<std::pair<uint64_t, uint32_t>> live(const Board &b) {
    std::map<uintptr_t, std::pair<uint64_t, uint32_t>> maps, allocs;
    for (const auto &e : b.memory.map_log()) {
        if (e.kind == vboard::MapEvent::Map) maps[e.handle] = {e.physical, e.length};
        if (e.kind == vboard::MapEvent::Unmap) maps.erase(e.handle);
    }
    for (const auto &e : b.memory.alloc_log()) {
        // The length ~0u marks an allocation, which keeps it distinct from a mapping of the same
        // physical address.
        if (e.kind == vboard::AllocEvent::Allocate) allocs[e.handle] = {e.physical, ~0u};
        if (e.kind == vboard::AllocEvent::Free) allocs.erase(e.handle);
    }
    std::multiset<std::pair<uint64_t, uint32_t>> out;
    for (const auto &m : maps) out.insert(m.second);
    for (const auto &a : allocs) out.insert(a.second);
    return out;
}

// The parameter says whether the board offers the WXTB descriptor; without it the ANVM is switched
// off too, which puts the module on its other paths.
class Lifetime : public ::testing::TestWithParam<bool> {};
TEST_P(Lifetime, AfterEveryExportOnlyTheLifeLongMappingsRemain) {
    {
        const bool wxtb = GetParam();
        Board &b = fresh_admitted(Json::parse(wxtb ? "{}" : R"({"flash": {"wxtb": false}, "variable_service": {"anvm": false}})"));
        std::vector<uint8_t> capsule = tools::make_capsule(firmware().chip.contents());
        // One flipped bit makes the image differ from the flash, so the update below has something
        // to write.
        capsule[kRom + 0x700000] ^= 1;
        std::vector<uint8_t> buffer(0x01000000);
        uint32_t size = 0x01000000, result = 0;
        ASSERT_EQ(ZEPH_check_bios_image(capsule.data(), nullptr, 0), 0u);
        // The baseline is taken after the first successful check, when the lasting mappings exist.
        // Each later call must return to exactly this set, neither leaking a region nor dropping
        // one.
        const auto kept = live(b);
        EXPECT_EQ(kept.size(), wxtb ? 9u : 12u) << "FADT copy (and its allocation), DSDT header "
                                                   "and table, WXTB descriptor or allocations, "
                                                   "four secure-flash buffers";
        ASSERT_EQ(ZEPH_update_bios_firmware(capsule.data(), nullptr, FLAG_SET_FTM_ACTIVE), 0u);
        EXPECT_EQ(live(b), kept) << wxtb;
        ASSERT_EQ(ZEPH_get_bios_image(buffer.data(), &size), 0u);
        EXPECT_EQ(live(b), kept) << wxtb;
        // The return values are ignored on purpose: whatever a pre-check type answers, it must
        // leave the same mappings behind.
        for (uint32_t type : {1u, 2u, 3u, 9u}) {
            ZEPH_platform_specific_update_pre_check(type, &result);
            EXPECT_EQ(live(b), kept) << wxtb << " pre-check " << type;
        }
        // The header size is stored little-endian from offset 16, so clearing its second byte
        // turns 0x1000 into 0. This comes last because the capsule is unusable afterwards.
        capsule[17] = 0;  // a refused capsule (header size 0)
        EXPECT_EQ(ZEPH_check_bios_image(capsule.data(), nullptr, 0), 0x80001000u);
        EXPECT_EQ(live(b), kept) << wxtb;
    }
}
INSTANTIATE_TEST_SUITE_P(WithAndWithoutDescriptors, Lifetime, ::testing::Bool());

}  // namespace
}  // namespace image_checks_test
