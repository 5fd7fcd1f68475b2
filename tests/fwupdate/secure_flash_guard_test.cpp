// A secure flash that programs only what it verified: the real update module (loaded
// with dlopen, as the flashing tool loads it) checks one capsule and then updates with
// another buffer, with the same buffer changed between the calls, or with it changed
// in the first progress callback. Under "signature" and "reject" nothing outside the
// regions an update carries over may reach the flash; under "accept" the flash takes
// what it is handed. Also: the capsule header's ROM image offset, as the module takes it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/signing_key.h"
#include "tools/common/capsule_signing.h"
#include "vandu.h"
#include "vboard/board.h"
#include "vboard/firmware/flash_firmware.h"

using vboard::Board;
using vboard::Json;

// Its helpers share names with its neighbours' in the executable's one unit.
namespace secure_flash_guard_test {
namespace {

const std::string kLibrary = std::string(BUILD_LIB_DIR) + "/" + TANSY_LIBRARY;
using ImageFn = uint32_t (*)(uint8_t *, void *, uint32_t);

constexpr uint32_t kOk = 0, kFlashWrite = 0x80000040, kSecurity = 0x80001002;
constexpr uint32_t kRom = 0x1000;  // the ROM image's offset in a well-formed capsule
constexpr char kWriteFailed[] =
    "BIOS update failed: some blocks could not be written. Do not power off; run the update again.";

// What an update carries over from the flash on the default board, from its layout:
// the two NVRAM areas, the record store, "FV_US_MAIN"'s volume signature and the
// "BSA_" record's 64-byte payload.
struct Range {
    uint32_t offset, length;
};
constexpr Range kCarriedOver[] = {
    {0x500000, 0x60000},
    {0x564000, 0x4000},
    {0x690000 + 40, 4},
    {0x690400 + 8, 64},
};
bool carried_over(uint32_t at) {
    for (const Range &r : kCarriedOver)
        if (at >= r.offset && at - r.offset < r.length) return true;
    return false;
}
// The first flash offset outside the carried-over regions where `flash` and `want`
// differ, or -1.
int64_t first_difference_outside(const std::vector<uint8_t> &flash, const uint8_t *want) {
    for (uint32_t at = 0; at < flash.size(); ++at)
        if (flash[at] != want[at] && !carried_over(at)) return at;
    return -1;
}

// Bytes the update that is checked changes, and bytes only the attacks change.
constexpr uint32_t kVerifiedChange = 0x700010;          // FV_MAIN
constexpr uint32_t kForeignChanges[] = {0x800020, 0xCC0800};  // FV_MAIN, FV_US_MR_ROM

// The buffer the first progress callback changes (null: none).
uint8_t *change_in_callback = nullptr;
void CDECLCALL on_flash_command(FlashCommandRecord) {
    if (!change_in_callback) return;
    for (uint32_t at : kForeignChanges) change_in_callback[kRom + at] ^= 0xFF;
    change_in_callback = nullptr;
}

class SecureFlash : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(::mkdtemp(dir_), nullptr);
        public_key_ = testsupport::WriteKeyPair(dir_);
        ASSERT_FALSE(public_key_.empty());
        change_in_callback = nullptr;
    }
    void TearDown() override {
        if (module_) ::dlclose(module_);
        std::remove((std::string(dir_) + "/private.pem").c_str());
        std::remove(public_key_.c_str());
        ::rmdir(dir_);
    }
    // A board with `policy`, the module loaded on it, an admitted caller that writes
    // the flash itself.
    void board(const std::string &policy) {
        Json profile = Json::object();
        profile["flash"]["secure_flash"]["verify"] = policy;
        if (policy == "signature") profile["flash"]["secure_flash"]["public_key"] = public_key_;
        Board::get().reset(profile);
        module_ = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << ::dlerror();
        *static_cast<uint32_t *>(::dlsym(module_, "ZEPH_caller_id")) = 0x0100;
        before_ = flash();
    }
    uint32_t check(std::vector<uint8_t> &capsule) {
        return reinterpret_cast<ImageFn>(::dlsym(module_, "ZEPH_check_bios_image"))(
            capsule.data(), reinterpret_cast<void *>(&on_flash_command), 0);
    }
    uint32_t update(std::vector<uint8_t> &capsule) {
        return reinterpret_cast<ImageFn>(::dlsym(module_, "ZEPH_update_bios_firmware"))(
            capsule.data(), reinterpret_cast<void *>(&on_flash_command), 0);
    }
    std::string message() { return static_cast<const char *>(::dlsym(module_, "ZEPH_message")); }
    static const std::vector<uint8_t> &flash() { return vboard::Board::get().flash().chip.contents(); }
    // The present firmware with the verified change, signed with the board's key.
    std::vector<uint8_t> signed_capsule() {
        std::vector<uint8_t> rom = flash();
        rom[kVerifiedChange] ^= 0xFF;
        std::vector<uint8_t> capsule = tools::make_capsule(rom);
        std::string error;
        EXPECT_TRUE(tools::sign_capsule(capsule, std::string(dir_) + "/private.pem", error)) << error;
        return capsule;
    }
    static void change_foreign_bytes(std::vector<uint8_t> &capsule) {
        for (uint32_t at : kForeignChanges) capsule[kRom + at] ^= 0xFF;
    }

    char dir_[32] = "/tmp/secure-flash-XXXXXX";
    std::string public_key_;
    void *module_ = nullptr;
    std::vector<uint8_t> before_;
};

enum class Attack { OtherBuffer, ChangedBetweenTheCalls, ChangedInTheFirstCallback };
struct AttackCase {
    const char *what;
    const char *policy;
    Attack attack;
    uint32_t check, update;  // the module's answers
    const char *message;     // after the update
    bool verified_change_lands;
};
const AttackCase kAttacks[] = {
    {"signature, another unsigned buffer", "signature", Attack::OtherBuffer, kOk, kFlashWrite, kWriteFailed, false},
    {"signature, the buffer changed between the calls", "signature", Attack::ChangedBetweenTheCalls, kOk,
     kFlashWrite, kWriteFailed, true},
    {"signature, the buffer changed in the first callback", "signature", Attack::ChangedInTheFirstCallback, kOk,
     kFlashWrite, kWriteFailed, true},
    // Under "reject" nothing is ever verified: the module stops at its verification.
    {"reject, another buffer", "reject", Attack::OtherBuffer, kSecurity, kSecurity,
     "Security verification failed.", false},
    {"reject, the buffer changed between the calls", "reject", Attack::ChangedBetweenTheCalls, kSecurity, kSecurity,
     "Security verification failed.", false},
    {"reject, the buffer changed in the first callback", "reject", Attack::ChangedInTheFirstCallback, kSecurity,
     kSecurity, "Security verification failed.", false},
};

class SecureFlashRefusesWhatItDidNotVerify : public SecureFlash, public ::testing::WithParamInterface<size_t> {};
TEST_P(SecureFlashRefusesWhatItDidNotVerify, Case) {
    const AttackCase &c = kAttacks[GetParam()];
    SCOPED_TRACE(c.what);
    board(c.policy);
    std::vector<uint8_t> capsule = signed_capsule();
    const std::vector<uint8_t> verified(capsule.begin() + kRom, capsule.end());
    EXPECT_EQ(check(capsule), c.check);
    std::vector<uint8_t> other = tools::make_capsule(before_);
    change_foreign_bytes(other);
    uint32_t answer = 0;
    switch (c.attack) {
    case Attack::OtherBuffer:
        answer = update(other);
        break;
    case Attack::ChangedBetweenTheCalls:
        change_foreign_bytes(capsule);
        answer = update(capsule);
        break;
    case Attack::ChangedInTheFirstCallback:
        change_in_callback = capsule.data();
        answer = update(capsule);
        break;
    }
    EXPECT_EQ(answer, c.update);
    EXPECT_EQ(message(), c.message);
    // Outside the carried-over regions the flash holds what it held, or the verified
    // image where the verified update changed it; never a foreign byte.
    const std::vector<uint8_t> &now = flash();
    for (uint32_t at : kForeignChanges) EXPECT_EQ(now[at], before_[at]) << std::hex << at;
    EXPECT_EQ(now[kVerifiedChange], c.verified_change_lands ? verified[kVerifiedChange] : before_[kVerifiedChange]);
    EXPECT_EQ(first_difference_outside(now, c.verified_change_lands ? verified.data() : before_.data()), -1);
}
INSTANTIATE_TEST_SUITE_P(Table, SecureFlashRefusesWhatItDidNotVerify, ::testing::Range<size_t>(0, std::size(kAttacks)));

TEST_F(SecureFlash, TheOrdinarySignedUpdatePassesAndItsVerificationCoversThatUpdateOnly) {
    board("signature");
    std::vector<uint8_t> capsule = signed_capsule();
    ASSERT_EQ(check(capsule), kOk);
    ASSERT_EQ(update(capsule), kOk) << message();
    EXPECT_EQ(message(), "BIOS update successfully completed. ");
    EXPECT_EQ(first_difference_outside(flash(), capsule.data() + kRom), -1);
    EXPECT_EQ(flash()[kVerifiedChange], capsule[kRom + kVerifiedChange]);
    // The capsule the board holds was spent by that update: another update needs a
    // new check (which loads it again).
    const std::vector<uint8_t> written = flash();
    EXPECT_EQ(update(capsule), kSecurity);
    EXPECT_EQ(flash(), written);
    ASSERT_EQ(check(capsule), kOk);
    EXPECT_EQ(update(capsule), kOk) << message();
}

// The board keeps its capsule store (the verdict on it, its hash by the MiB) across
// resets: each life's verification still judges the bytes that life loaded, whether a
// change falls in the signature or in any MiB of the image.
TEST_F(SecureFlash, EachLifeOfTheBoardVerifiesWhatItLoaded) {
    board("signature");
    std::vector<uint8_t> capsule = signed_capsule();
    ASSERT_EQ(check(capsule), kOk);
    constexpr uint32_t kSignature = 0x28;  // capsule offsets: the signature, then the image
    for (const uint32_t at : {kSignature, kRom + 0x800020, kRom, kRom + 0x0FFFFF, kRom + 0x100000, kRom + 0xFFFFFF}) {
        std::vector<uint8_t> changed = capsule;
        changed[at] ^= 0xFF;
        for (std::vector<uint8_t> *loaded : {&changed, &capsule, &capsule}) {
            ::dlclose(module_);
            board("signature");
            EXPECT_EQ(check(*loaded), loaded == &capsule ? kOk : kSecurity)
                << (loaded == &capsule ? "signed" : "changed at ") << std::hex << at;
        }
    }
}

TEST_F(SecureFlash, UnderAcceptTheFlashTakesAnotherBufferAsBefore) {
    board("accept");
    std::vector<uint8_t> capsule = signed_capsule();
    ASSERT_EQ(check(capsule), kOk);
    std::vector<uint8_t> other = tools::make_capsule(before_);
    change_foreign_bytes(other);
    EXPECT_EQ(update(other), kOk);
    for (uint32_t at : kForeignChanges) EXPECT_EQ(flash()[at], other[kRom + at]) << std::hex << at;
}

// Flash function requests made straight through the SMI port, as any caller could:
// without a verification nothing is erased or programmed.
TEST_F(SecureFlash, FlashFunctionsWithoutAVerificationEraseAndProgramNothing) {
    for (const char *policy : {"signature", "reject"}) {
        SCOPED_TRACE(policy);
        board(policy);
        Board &b = Board::get();
        constexpr uint32_t block = 0x00200000, data = 0x00300000;
        const std::vector<uint8_t> zeros(0x1000, 0);
        b.memory.write(data, zeros.data(), zeros.size());
        auto request = [&](uint8_t command, uint32_t offset, uint32_t length) {
            uint8_t bytes[17] = {};
            std::memcpy(bytes + 0, &data, 4);
            std::memcpy(bytes + 8, &offset, 4);
            std::memcpy(bytes + 12, &length, 4);
            b.memory.write(block, bytes, sizeof bytes);
            VanduRegisterBlock regs = {};
            regs.word[1] = block;
            SetPortValReg(0xB2, command, 1, regs);
            uint8_t status = 0;
            b.memory.read(block + 16, &status, 1);
            return status;
        };
        EXPECT_EQ(request(0x20, 0, 0), 0) << "enable";
        for (uint32_t offset : {0x700000u, 0x500000u}) {  // FV_MAIN, NVRAM
            EXPECT_NE(request(0x22, offset, 0x1000), 0) << "erase " << std::hex << offset;
            EXPECT_NE(request(0x23, offset, 0x1000), 0) << "write " << std::hex << offset;
        }
        EXPECT_EQ(flash(), before_);
        ::dlclose(module_);
        module_ = nullptr;
    }
}

// A capsule whose ROM image starts earlier than 0x1000, as the module allows (it
// takes any offset that keeps the image inside the capsule).
std::vector<uint8_t> shifted(const std::vector<uint8_t> &capsule, uint16_t offset) {
    std::vector<uint8_t> out = capsule;
    std::memmove(out.data() + offset, capsule.data() + kRom, tools::kRomImageSize);
    std::fill(out.begin() + offset + tools::kRomImageSize, out.end(), 0xFF);
    out[28] = uint8_t(offset), out[29] = uint8_t(offset >> 8);
    return out;
}

TEST_F(SecureFlash, TheRomImageOffsetOfTheHeaderIsHonoured) {
    constexpr uint16_t kOffset = 0x800;
    for (const char *policy : {"accept", "signature"}) {
        SCOPED_TRACE(policy);
        board(policy);
        const std::vector<uint8_t> normal = signed_capsule();  // signed over the image at 0x1000
        // The header's signature block lies below the image and signs the same ROM bytes.
        std::vector<uint8_t> capsule = shifted(normal, kOffset);
        ASSERT_EQ(check(capsule), kOk) << message();
        ASSERT_EQ(update(capsule), kOk) << message();
        EXPECT_EQ(flash()[kVerifiedChange], normal[kRom + kVerifiedChange]);
        EXPECT_EQ(first_difference_outside(flash(), capsule.data() + kOffset), -1);
        ::dlclose(module_);
        module_ = nullptr;
    }
}

}  // namespace
}  // namespace secure_flash_guard_test
