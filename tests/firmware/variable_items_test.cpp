// Variable-backed item classes over the mailbox, built directly.
#include <gtest/gtest.h>

#include <new>

#include "firmware/variable_items.h"
#include "firmware_board.h"

using namespace fwtest;

namespace {

// Builds the item in static storage, one buffer for each class T, and never destroys it. A second
// call with the same T builds over the earlier item, so a test can hold one item of each class at
// a time.
template <class T>
T *Make(const ItemDescriptor &d, const VariableField &field) {
    alignas(T) static unsigned char storage[sizeof(T)];
    return new (storage) T(d, field);
}

// A firmware that answers every read with the same whole double word, whatever the
// request's width: the items, not the firmware, cut the value to its width.
void AnswerWholeWords(Board &b, uint32_t word) {
    // The handler outlives this function, so it holds the word by value and the board by
    // reference. It runs on the SMI and writes at offset 8, the value word, before the mailbox
    // code copies the record back.
    b.smi.on(0x90, [&b, word](const VanduRegisterBlock &) {
        b.memory.write32(vboard::Board::get().variables().mailbox + 8, word);
    });
}

TEST(VariableItem, KeepsTheFieldWidth) {
    Board &b = Fresh();
    AnswerWholeWords(b, 0x44332211);
    EXPECT_EQ(ReadFirmwareVariable(kSaSetupName, &kSaSetupGuid, 0x100, 1), 0x44332211u)
        << "the mailbox hands the value word over as the firmware left it";
    // 0x44332211 cut to one byte is 0x11 and to two bytes 0x2211. Width 3 is not cut to three
    // bytes: the whole word passes through, as with width 4.
    struct Case {
        uint32_t width, expected;
    } cases[] = {{1, 0x11}, {2, 0x2211}, {4, 0x44332211}, {3, 0x44332211}};
    for (const Case &c : cases) {
        // A new item for each width, because an item keeps the first value it read and would
        // answer the next case from its cache.
        alignas(C_SA_SETUP_ITEM) unsigned char storage[sizeof(C_SA_SETUP_ITEM)];
        const VariableField field = {.width = c.width, .offset = 0x100};
        C_SA_SETUP_ITEM *item = new (storage) C_SA_SETUP_ITEM({.id = 0x0B070001}, field);
        ItemStatus s = {};
        // Starting from ITEM_NOT_SET makes sure that the ITEM_OK below was set by GetItem.
        s.status = ITEM_NOT_SET;
        item->GetItem(&s);
        EXPECT_EQ(s.value, c.expected) << c.width;
        EXPECT_EQ(s.status, ITEM_OK) << c.width;
    }
}

TEST(VariableItem, ReadsTheFieldAtItsOffsetAndWidth) {
    Fresh(R"({"variables": {"store": {"SaSetup": {"bytes":
              {"0x100": "0x11", "0x101": "0x22", "0x102": "0x33", "0x103": "0x44"}}}}})");
    // The template arguments are width, then offset. Two bytes from 0x101 are 0x22 and 0x33,
    // little-endian 0x3322; the neighbours 0x11 and 0x44 would show a wrong offset or width.
    C_SA_SETUP_ITEM *item = Make<C_SA_SETUP_ITEM>({.id = 0x0B070001}, Field<2, 0x101>);
    ItemStatus s = {};
    item->GetItem(&s);
    EXPECT_EQ(s.value, 0x3322u);
    ASSERT_EQ(vboard::Board::get().variables().requests.size(), 1u);
    EXPECT_EQ(vboard::Board::get().variables().requests[0].offset, 0x101u);
    EXPECT_EQ(vboard::Board::get().variables().requests[0].width, 2u);
}

TEST(VariableItem, ReadsOnceThenAnswersFromTheCache) {
    Fresh(R"({"variables": {"store": {"CpuSetup": {"bytes": {"0x4C": 1}}}}})");
    C_CPU_SETUP_ITEM *item = Make<C_CPU_SETUP_ITEM>({.id = 0x0B070004, .defaultValue = 1}, Field<1, 0x4C>);
    ItemStatus s = {};
    item->GetItem(&s);
    EXPECT_EQ(s.value, 1u);
    // The stored 1 equals the descriptor's defaultValue, so the default flag is set beside
    // ITEM_OK.
    EXPECT_EQ(s.status, ITEM_OK | ITEM_AT_DEFAULT);
    // Changes the store behind the item's back. The old value and the single request below show
    // that the second GetItem did not go to the firmware.
    vboard::Board::get().variables().write("CpuSetup", 0x4C, 1, 0);
    item->GetItem(&s);
    EXPECT_EQ(s.value, 1u) << "not read again";
    EXPECT_EQ(vboard::Board::get().variables().requests.size(), 1u);

    s.value = 0;
    // With the save operation SetItem sends the value on as a write request, the second one in the
    // log; the cache does not hold it back.
    s.operation = OPERATION_SAVE;
    item->SetItem(&s);
    EXPECT_EQ(s.status, ITEM_OK);
    ASSERT_EQ(vboard::Board::get().variables().requests.size(), 2u);
    EXPECT_EQ(vboard::Board::get().variables().requests[1].command, 0x80000007u);
    EXPECT_EQ(vboard::Board::get().variables().requests[1].name, u"CpuSetup");
    EXPECT_EQ(vboard::Board::get().variables().requests[1].guid, vboard::parse_guid("B08F97FF-E6E8-4193-A997-5E9E9B0ADB32"));
}

TEST(VariableItem, EachClassNamesItsVariable) {
    Fresh();
    const ItemDescriptor d = {.id = 1};
    // Some classes share a GUID (the Setup and fan items, the two OCMR items) and differ by name
    // alone, so both parts are compared.
    struct Case {
        C_VARIABLE_ITEM *item;
        const char16_t *name;
        const char *guid;
    } cases[] = {
        {Make<C_SETUP_ITEM>(d, Field<1, 0>), u"Setup", "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"},
        {Make<C_FAN_SETUP_ITEM>(d, Field<1, 0>), u"OrvaVeerFanSetupData", "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9"},
        {Make<C_CPU_SETUP_ITEM>(d, Field<1, 0>), u"CpuSetup", "B08F97FF-E6E8-4193-A997-5E9E9B0ADB32"},
        {Make<C_PCH_SETUP_ITEM>(d, Field<1, 0>), u"PchSetup", "4570B7F1-ADE8-4943-8DC3-406472842384"},
        {Make<C_SA_SETUP_ITEM>(d, Field<1, 0>), u"SaSetup", "72C5E28C-7783-43A1-8767-FAD73FCCAFA4"},
        {Make<C_OCMR_ITEM>(d, Field<1, 0>), u"VARSTORE_OCMR_SETTINGS_NAME", "A3A3B874-7636-4182-BA1E-F52C584494E3"},
        {Make<C_OCMR_AP_DATA_ITEM>(d, Field<1, 0>), u"VARSTORE_OCMR_SETTINGS_AP_DATA_NAME",
         "A3A3B874-7636-4182-BA1E-F52C584494E3"},
    };
    // Each ReadValue adds one request, so request i belongs to item i. The size is asserted first,
    // since the index below would otherwise run past the log.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        uint32_t v = 0;
        cases[i].item->ReadValue(&v);
        ASSERT_EQ(vboard::Board::get().variables().requests.size(), i + 1);
        const auto &r = vboard::Board::get().variables().requests[i];
        EXPECT_EQ(r.name, cases[i].name);
        EXPECT_EQ(r.guid, vboard::parse_guid(cases[i].guid));
        EXPECT_EQ(r.outcome, vboard::MailboxRequest::Done) << "the board knows every variable";
    }
}

}  // namespace
