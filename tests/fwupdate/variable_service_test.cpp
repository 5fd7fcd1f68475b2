// The module's variable service on the board's SMI 0xEF handler, and secure flash with
// signature checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <cstring>
#include <string>
#include <vector>

#include "fwupdate/tansy.h"
#include "fwupdate/variable_service.h"
#include "support/signing_key.h"
#include "tools/common/capsule_signing.h"
#include "vboard/board.h"
#include "vboard/firmware/flash_firmware.h"
#include "vboard/firmware/update_variable_service.h"
#include "vboard/firmware/variable_store.h"

using vboard::Board;
using vboard::Json;

namespace {

const uint8_t kGuid[16] = {0xA3, 0x31, 0x1C, 0xC6, 0x5D, 0xCB, 0xDD, 0x46,
                           0x9F, 0xE5, 0x8A, 0x82, 0xBB, 0xC7, 0x24, 0x83};
// Looks the service up on the board at each call, so the tests share one object and need not keep
// a reference across a reset.
vboard::UpdateVariableService &service() { return vboard::Board::get().variable_service(); }

// With anvm off in the profile, opening the service must allocate its own buffers. The test
// compares the allocation log, makes one read through those buffers and then checks that closing
// gives everything back.
TEST(VariableService, WithoutAnvmTheFourBuffersAreAllocatedAndFreed) {
    Board &b = Board::get();
    b.reset(Json::parse(R"({"variable_service": {"anvm": false}})"));
    ASSERT_TRUE(VariableServiceOpen());
    std::vector<uint32_t> lengths;
    // The log holds other kinds of events as well, so only the allocations are taken, in their
    // order.
    for (const auto &e : b.memory.alloc_log())
        if (e.kind == vboard::AllocEvent::Allocate) lengths.push_back(e.length);
    // The sizes are compared in sequence: one page first, then 128, 128, 512 and 0x20000 bytes, so
    // a change in the order of allocation fails here too.
    EXPECT_EQ(lengths, (std::vector<uint32_t>{0x1000, 128, 128, 512, 0x20000}));
    uint8_t data[4] = {};
    uint64_t size = 4;
    // A null attributes pointer is allowed; the caller then simply does not get them.
    EXPECT_EQ(GetFirmwareVariable(u"AmiWrapperSetup", kGuid, nullptr, &size, data), EFI_SUCCESS);
    EXPECT_EQ(data[3], 3);
    VariableServiceClose();
    // Closing must release mappings as well as memory, so both counters are checked.
    EXPECT_EQ(b.memory.live_allocations(), 0u);
    EXPECT_EQ(b.memory.live_mappings(), 0u);
}

// The name has 600 characters, 1200 bytes, for a buffer of 512. A guard pattern placed directly
// behind the buffer shows whether the copy went past its end.
TEST(VariableService, ALongNameIsCutToTheNameBuffer) {
    Board &b = Board::get();
    b.reset();
    // Read after the reset, because the address belongs to the freshly built board.
    const uint32_t name_buffer = service().anvm.name;
    std::vector<uint8_t> guard(0x200, 0xA5);
    b.memory.write(name_buffer + 512, guard.data(), guard.size());
    std::u16string name(600, u'N');
    ASSERT_TRUE(VariableServiceOpen());
    uint64_t size = 4;
    uint8_t data[4] = {};
    EXPECT_EQ(GetFirmwareVariable(name.c_str(), kGuid, nullptr, &size, data), EFI_NOT_FOUND);
    VariableServiceClose();
    ASSERT_EQ(service().calls.size(), 1u);
    // 255 characters of two bytes and a two-byte terminator fill the 512 bytes exactly.
    EXPECT_EQ(service().calls[0].name, std::u16string(255, u'N'));
    std::vector<uint8_t> after(0x200);
    b.memory.read(name_buffer + 512, after.data(), after.size());
    EXPECT_EQ(after, guard) << "nothing past the 512-byte name buffer";
    // Character 255 sits at offset 510. The 32-bit read also picks up two guard bytes in its upper
    // half, which the mask removes.
    EXPECT_EQ(b.memory.read32(name_buffer + 510) & 0xFFFF, 0u) << "the terminator";
}

// The request names the full 0x20000 bytes, but only the first 0x1A000 are copied into the shared
// buffer. A caller changing this limit must note that the handler is still told the full size.
TEST(VariableService, AWriteOfTheWholeBufferCopiesLessButTellsAll) {
    Board &b = Board::get();
    b.reset();
    // Clears the shared buffer first, so bytes that were not copied read as 0x00 and stand out
    // from the 0x5A of the data.
    std::vector<uint8_t> zero(0x20000, 0);
    b.memory.write(service().anvm.data, zero.data(), zero.size());
    std::vector<uint8_t> data(0x20000, 0x5A);
    ASSERT_TRUE(VariableServiceOpen());
    EXPECT_EQ(SetFirmwareVariable(u"Big", kGuid, 7, 0x20000, data.data()), EFI_SUCCESS);
    VariableServiceClose();
    ASSERT_EQ(service().calls.size(), 1u);
    const auto &call = service().calls[0];
    EXPECT_EQ(call.data_size, 0x20000u);
    ASSERT_EQ(call.data.size(), 0x20000u);
    // The last copied byte; the next line looks at the first one left out.
    EXPECT_EQ(call.data[0x19FFF], 0x5A);
    EXPECT_EQ(call.data[0x1A000], 0x00) << "only 0x1A000 bytes were copied";
}

// Goes through the failing answers of the handler one after another on one open service, and
// finally calls it after the close.
TEST(VariableService, AnUnhandledRequestIsAllOnesAndNotFoundLeavesTheOutputs) {
    Board &b = Board::get();
    b.reset();
    ASSERT_TRUE(VariableServiceOpen());
    // Distinct starting values, so that a write to an output on the not-found path would be
    // noticed.
    uint8_t data[4] = {1, 2, 3, 4};
    uint64_t size = 4;
    uint32_t attributes = 0x99;
    EXPECT_EQ(GetFirmwareVariable(u"NoSuchVariable", kGuid, &attributes, &size, data), EFI_NOT_FOUND);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(attributes, 0x99u);
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(data[3], 4);
    // The handler now leaves the request alone, and both calls must report that as all ones rather
    // than as an EFI status.
    service().handles_requests = false;
    EXPECT_EQ(GetFirmwareVariable(u"AmiWrapperSetup", kGuid, nullptr, &size, data), ~0ull);
    EXPECT_EQ(SetFirmwareVariable(u"AmiWrapperSetup", kGuid, 7, 1, data), ~0ull);
    service().handles_requests = true;
    // The status comes from a mapping, not from the low bits of the code: 0x85 happens to match
    // EFI_BUFFER_TOO_SMALL, which is 5, but 0x86 stands for EFI_UNSUPPORTED, which is 3.
    const struct {
        uint8_t code;
        uint64_t status;
    } errors[] = {{0x82, EFI_INVALID_PARAMETER}, {0x85, EFI_BUFFER_TOO_SMALL}, {0x86, EFI_UNSUPPORTED},
                  {0x87, EFI_DEVICE_ERROR},      {0x8E, EFI_NOT_FOUND},        {0x90, EFI_ABORTED}};
    for (const auto &e : errors) {
        service().forced_error = e.code;
        // The code is a byte and would print as a character without the conversion.
        EXPECT_EQ(GetFirmwareVariable(u"AmiWrapperSetup", kGuid, nullptr, &size, data), e.status) << int(e.code);
    }
    VariableServiceClose();
    // Made after the close on purpose: a null name must give this status without an open service.
    EXPECT_EQ(GetFirmwareVariable(nullptr, kGuid, nullptr, &size, data), EFI_INVALID_PARAMETER);
}

// --- Secure flash with signatures --------------------------------------------------------

TEST(SignedCapsule, ASignedCapsuleIsAcceptedAndOneChangedAfterSigningIsRefused) {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/signed-capsule-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string public_key = testsupport::WriteKeyPair(dir);
    ASSERT_FALSE(public_key.empty());
    Board &b = Board::get();
    Json profile = Json::parse(R"({"flash": {"secure_flash": {"verify": "signature"}}})");
    // The key's path is known only at run time, so it is added to the parsed profile before the
    // reset applies it.
    profile["flash"]["secure_flash"]["public_key"] = public_key;
    b.reset(profile);
    // These tests have no fixture to set the caller id, so each one does it before its first call
    // of the module.
    ZEPH_caller_id = 0x0100;

    std::vector<uint8_t> rom = vboard::Board::get().flash().chip.contents();
    // The exclusive or guarantees a byte that differs from the flash, so its arrival there proves
    // that the update wrote the block. It is changed before the capsule is made and signed.
    rom[0x700010] ^= 0xFF;  // one block of FV_MAIN is new
    std::vector<uint8_t> capsule = tools::make_capsule(rom);
    std::string error;
    ASSERT_TRUE(tools::sign_capsule(capsule, std::string(dir) + "/private.pem", error)) << error;

    // Copied after signing, so it carries a genuine signature over data that no longer matches.
    std::vector<uint8_t> tampered = capsule;
    // Flips one bit of the image at flash offset 0x800000; the ROM image starts 0x1000 into the
    // capsule.
    tampered[0x1000 + 0x800000] ^= 1;
    const std::vector<uint8_t> before = vboard::Board::get().flash().chip.contents();
    // The altered capsule goes first, while the board still has its old content, so the comparison
    // below can show that nothing was written.
    EXPECT_EQ(ZEPH_check_bios_image(tampered.data(), nullptr, 0), 0x80001002u);
    EXPECT_STREQ(ZEPH_message, "Security verification failed.");
    EXPECT_EQ(vboard::Board::get().flash().chip.contents(), before) << "nothing written";
    for (const auto &r : vboard::Board::get().flash().requests) EXPECT_NE(r.command, 0x23);

    // The unaltered capsule passes on the same board, so the refusal came from the changed bit and
    // left no lasting state behind.
    ASSERT_EQ(ZEPH_check_bios_image(capsule.data(), nullptr, 0), 0u);
    ASSERT_EQ(ZEPH_update_bios_firmware(capsule.data(), nullptr, 0), 0u);
    EXPECT_EQ(vboard::Board::get().flash().chip.contents()[0x700010], rom[0x700010]);
    // rmdir removes only an empty directory, so both key files have to go first.
    std::remove((std::string(dir) + "/private.pem").c_str());
    std::remove(public_key.c_str());
    ::rmdir(dir);
}

// The capsule is used just as make_capsule returns it. Its content equals the flash, so only the
// missing signature can cause the refusal.
TEST(SignedCapsule, AnUnsignedCapsuleIsRefused) {
    char dir[] = "/tmp/signed-capsule-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string public_key = testsupport::WriteKeyPair(dir);
    Board &b = Board::get();
    Json profile = Json::parse(R"({"flash": {"secure_flash": {"verify": "signature"}}})");
    profile["flash"]["secure_flash"]["public_key"] = public_key;
    b.reset(profile);
    ZEPH_caller_id = 0x0100;
    std::vector<uint8_t> capsule = tools::make_capsule(vboard::Board::get().flash().chip.contents());
    // The same result as for a capsule altered after signing.
    EXPECT_EQ(ZEPH_check_bios_image(capsule.data(), nullptr, 0), 0x80001002u);
    std::remove((std::string(dir) + "/private.pem").c_str());
    std::remove(public_key.c_str());
    ::rmdir(dir);
}

}  // namespace
