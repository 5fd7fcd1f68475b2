// The variable mailbox: the record the firmware receives, the SMI, the copy back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware/variable_items.h"
#include "firmware/variable_mailbox.h"
#include "firmware_board.h"

using namespace fwtest;
using vboard::MailboxRequest;

namespace {

// The record as the firmware expects it, written out byte by byte.
std::vector<uint8_t> ExpectedRecord(uint32_t offset, uint32_t width, uint32_t value, uint32_t command,
                                    const std::string &guid, const std::string &name) {
    // The record is 272 bytes: four little-endian words at 0, 4, 8 and 12, the 16 GUID bytes at 16
    // and the UTF-16 name from 32, which leaves room for (272 - 32) / 2 = 120 code units. It
    // starts as zeros, so the name's terminator and the unused tail are compared too.
    std::vector<uint8_t> r(272, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) r[at + i] = uint8_t(v >> (8 * i));
    };
    put(0, offset);
    put(4, width);
    put(8, value);
    put(12, command);
    const vboard::Guid g = vboard::parse_guid(guid);
    std::memcpy(&r[16], g.data(), 16);
    // Each ASCII character fills the low byte of a code unit: in "Setup", 'S' goes to 32 and 'e'
    // to 34. The name must be no longer than 120 characters to stay inside the vector.
    for (size_t i = 0; i < name.size(); ++i) r[32 + 2 * i] = uint8_t(name[i]);
    return r;
}

constexpr char kSetupGuidText[] = "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9";

// Counts the Map events at the mailbox's physical address, and requires each of them to cover the
// full 64 KiB. Unmaps and mappings elsewhere, such as those made while the tables are searched,
// are left out.
unsigned MailboxMaps(const Board &b) {
    unsigned n = 0;
    for (const auto &e : b.memory.map_log())
        if (e.kind == vboard::MapEvent::Map && e.physical == vboard::Board::get().variables().mailbox) {
            EXPECT_EQ(e.length, 0x10000u);
            ++n;
        }
    return n;
}

TEST(Mailbox, ReadSendsTheExactRecordAndOneSmi) {
    Board &b = Fresh(R"({"variables": {"store": {"Setup": {"bytes": {"0x50": "0xA5"}}}}})");
    EXPECT_EQ(ReadFirmwareVariable(kSetupName, &kSetupGuid, 0x50, 1), 0xA5u);

    ASSERT_EQ(vboard::Board::get().variables().requests.size(), 1u);
    const MailboxRequest &r = vboard::Board::get().variables().requests[0];
    // A read sends 0 in the value word; the answer comes back in that same word. Command
    // 0x80000006 is the read, 0x80000007 the write.
    EXPECT_EQ(r.record, ExpectedRecord(0x50, 1, 0, 0x80000006, kSetupGuidText, "Setup"));
    EXPECT_EQ(r.outcome, MailboxRequest::Done);
    EXPECT_EQ(b.ports.writes_to(b.smi.port()), std::vector<uint32_t>{0x90});
    EXPECT_EQ(b.smi.commands(), std::vector<uint8_t>{0x90});
    EXPECT_EQ(MailboxMaps(b), 2u) << "written, then copied back";
    // The copy back lands in the global request record, which still holds the answer after the
    // call.
    EXPECT_EQ(g_VariableRequest.value, 0xA5u);
    EXPECT_EQ(b.memory.live_mappings(), 0u);
}

TEST(Mailbox, ReadReturnsTheWholeValueWord) {
    Fresh(R"({"variables": {"store": {"Setup": {"bytes": {"0x50": 1, "0x51": 2, "0x52": 3, "0x53": 4}}}}})");
    // The bytes are put together little-endian: 1, 2, 3, 4 from 0x50 give 0x04030201, and two
    // bytes from 0x51 give 0x0302.
    EXPECT_EQ(ReadFirmwareVariable(kSetupName, &kSetupGuid, 0x50, 4), 0x04030201u);
    EXPECT_EQ(ReadFirmwareVariable(kSetupName, &kSetupGuid, 0x51, 2), 0x0302u);
}

TEST(Mailbox, WriteSendsTheValueAndReadsNothingBack) {
    Board &b = Fresh();
    WriteFirmwareVariable(kSetupName, &kSetupGuid, 0xD16, 1, 0x01);
    ASSERT_EQ(vboard::Board::get().variables().requests.size(), 1u);
    EXPECT_EQ(vboard::Board::get().variables().requests[0].record,
              ExpectedRecord(0xD16, 1, 1, 0x80000007, kSetupGuidText, "Setup"));
    EXPECT_EQ(vboard::Board::get().variables().read("Setup", 0xD16), 1u);
    EXPECT_EQ(b.ports.writes_to(b.smi.port()), std::vector<uint32_t>{0x90});
    // One mapping, for sending the record; a read needs a second one to fetch the result.
    EXPECT_EQ(MailboxMaps(b), 1u);
    EXPECT_EQ(b.memory.live_mappings(), 0u);
}

TEST(Mailbox, EachRequestRebuildsTheWholeRecord) {
    Fresh();
    // The first request has another GUID and a longer name. Since all 272 bytes of the second
    // record are compared, any characters left behind "Setup" would fail the test.
    ReadFirmwareVariable(kOcmrApDataName, &kOcmrGuid, 1, 1);
    ReadFirmwareVariable(kSetupName, &kSetupGuid, 2, 1);
    ASSERT_EQ(vboard::Board::get().variables().requests.size(), 2u);
    EXPECT_EQ(vboard::Board::get().variables().requests[1].record,
              ExpectedRecord(2, 1, 0, 0x80000006, kSetupGuidText, "Setup"));
}

TEST(Mailbox, WithoutAMailboxNothingIsSentAndReadsGiveZero) {
    // Leaving RAMB out of the DSDT takes the mailbox away, while the store still holds 7. A read
    // of 0 and an unchanged 7 after writing 9 therefore show that neither call reached the store.
    Board &b = Fresh(R"({"acpi": {"dsdt_omit": ["RAMB"]},
                         "variables": {"store": {"Setup": {"bytes": {"0x50": 7}}}}})");
    EXPECT_EQ(ReadFirmwareVariable(kSetupName, &kSetupGuid, 0x50, 1), 0u);
    WriteFirmwareVariable(kSetupName, &kSetupGuid, 0x50, 1, 9);
    for (const auto &a : b.ports.log()) EXPECT_FALSE(a.write) << "port " << a.port;
    EXPECT_TRUE(b.smi.log().empty());
    EXPECT_EQ(vboard::Board::get().variables().read("Setup", 0x50), 7u);
    EXPECT_EQ(b.memory.live_mappings(), 0u);
}

TEST(Mailbox, WithSmiPortZeroTheRecordIsWrittenButNoSmiRaised) {
    Board &b = Fresh(R"({"smi_command_port": 0, "variables": {"store": {"Setup": {"bytes": {"0x50": 7}}}}})");
    EXPECT_EQ(ReadFirmwareVariable(kSetupName, &kSetupGuid, 0x50, 1), 0u);
    EXPECT_TRUE(b.smi.log().empty());
    EXPECT_TRUE(vboard::Board::get().variables().requests.empty());
    // Offset 12 is the command word. It is read straight from board memory, because with no SMI
    // there is no request log to look at.
    EXPECT_EQ(b.memory.read32(vboard::Board::get().variables().mailbox + 12), 0x80000006u) << "the record reached the buffer";
}

TEST(Mailbox, AnUnmappableBufferIsNoMailbox) {
    Board &b = Fresh();
    // The address is known here but the 64 KiB cannot be mapped; the code must end up as if there
    // were no mailbox, with a zero result and no SMI.
    b.memory.set_unmappable(vboard::Board::get().variables().mailbox, 0x10000);
    EXPECT_EQ(ReadFirmwareVariable(kSetupName, &kSetupGuid, 2, 1), 0u);
    EXPECT_TRUE(b.smi.log().empty());
}

TEST(Mailbox, UnknownVariablesAndFieldsReadZeroAndChangeNothing) {
    Board &b = Fresh(R"({"variables": {"store": {"OsIndications": {"bytes": {"0x07": 5}}}}})");
    const std::vector<uint8_t> before = vboard::Board::get().variables().bytes("OsIndications");
    const EfiGuid wrongGuid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(ReadFirmwareVariable(u"NoSuchVariable", &kSetupGuid, 0, 1), 0u);
    EXPECT_EQ(ReadFirmwareVariable(kOsIndicationsName, &wrongGuid, 0, 1), 0u);
    // Four bytes from offset 6 reach byte 9, and the write below covers bytes 7 and 8. Both run
    // past the variable's end and are refused whole, so byte 7 keeps its 5.
    EXPECT_EQ(ReadFirmwareVariable(kOsIndicationsName, &kEfiGlobalVariableGuid, 6, 4), 0u);
    WriteFirmwareVariable(kOsIndicationsName, &kEfiGlobalVariableGuid, 7, 2, 0xFFFF);
    EXPECT_EQ(vboard::Board::get().variables().bytes("OsIndications"), before);
    // All four calls still reach the firmware: it is the firmware that judges name, GUID and
    // range, and the caller sees just a zero.
    ASSERT_EQ(vboard::Board::get().variables().requests.size(), 4u);
    EXPECT_EQ(vboard::Board::get().variables().requests[0].outcome, MailboxRequest::UnknownVariable);
    EXPECT_EQ(vboard::Board::get().variables().requests[1].outcome, MailboxRequest::UnknownVariable);
    EXPECT_EQ(vboard::Board::get().variables().requests[2].outcome, MailboxRequest::OutOfRange);
    EXPECT_EQ(vboard::Board::get().variables().requests[3].outcome, MailboxRequest::OutOfRange);
    EXPECT_EQ(b.events.size(), 4u);
}

TEST(Mailbox, ANameTooLongForTheRecordIsCut) {
    Fresh();
    // 150 units do not fit the 120 of the name field: 119 are kept and index 119 holds the
    // terminator.
    std::u16string name(150, u'N');
    ReadFirmwareVariable(name.c_str(), &kSetupGuid, 0, 1);
    ASSERT_EQ(vboard::Board::get().variables().requests.size(), 1u);
    EXPECT_EQ(vboard::Board::get().variables().requests[0].name, std::u16string(119, u'N'));
    EXPECT_EQ(g_VariableRequest.name[119], 0);
}

}  // namespace
