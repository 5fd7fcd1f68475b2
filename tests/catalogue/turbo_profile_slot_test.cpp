// The turbo profile item, which the host never reaches, driven through its slot after
// the chains ran.
#include <gtest/gtest.h>

#include <string>

#include "catalogue/chains.h"
#include "cpu/power_profile_items.h"
#include "firmware/firmware_board.h"
#include "items/registration.h"

using namespace fwtest;

namespace {

// The item has no registry index, so the tests call the object itself and no host callback stands
// between them and the record.
class TurboProfile : public ::testing::Test {
protected:
    void SetUp() override {
        Fresh();
        RunChains();
        // Slots are filled by the chains, so this lookup works only after RunChains.
        item_ = ItemSlot(0x0B060024);
        ASSERT_NE(item_, nullptr) << "created although never registered";
        ItemDescriptor d;
        item_->GetInfo(&d);
        EXPECT_TRUE(d.flags & ITEM_FLAG_INTERNAL);
        EXPECT_EQ(HideTurboProfile, 1u);
        // Both marks are taken last, so requests and trace text produced while the catalogue was
        // built are not counted as the item's own.
        before_ = vboard::Board::get().variables().requests.size();
        trace_ = Board::get().debug.text().size();
    }
    // Returns the text added since SetUp. The mark is an offset, so the debug stream must not be
    // reset during a test.
    std::string NewTrace() const { return Board::get().debug.text().substr(trace_); }
    C_ITEM_BASE *item_ = nullptr;
    size_t before_ = 0, trace_ = 0;
};

struct TurboCase {
    uint32_t value, profile_byte, no_profile_byte;
};

TEST_F(TurboProfile, SaveWritesTheProfileAndItsCompanionThroughTheCallersRecord) {
    // The profile byte is the low four bits and the companion is 1 when those bits are zero. So
    // 0x12 gives 2 and 0, while 0x10 gives 0 and 1, the same as plain 0.
    const TurboCase cases[] = {{0x12, 2, 0}, {0x10, 0, 1}, {0x0F, 0xF, 0}, {0, 0, 1}};
    for (const TurboCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << "value 0x" << std::hex << c.value);
        // Taken again for each case, because the requests of earlier cases stay in the list and
        // every save adds two.
        const size_t from = vboard::Board::get().variables().requests.size();
        ItemStatus s = {};
        s.status = ITEM_NOT_SET;
        s.value = c.value;
        s.operation = OPERATION_SAVE;
        item_->SetItem(&s);
        EXPECT_EQ(s.status, ITEM_OK);
        // The caller's record is reused for both writes: 0x12 goes in and 0 comes back, so a
        // caller cannot rely on its value after a save.
        EXPECT_EQ(s.value, c.no_profile_byte) << "the caller's value is left as the second write took it";
        EXPECT_EQ(s.operation, OPERATION_SAVE);
        ASSERT_EQ(vboard::Board::get().variables().requests.size(), from + 2);
        const auto &first = vboard::Board::get().variables().requests[from];
        const auto &second = vboard::Board::get().variables().requests[from + 1];
        for (const auto *r : {&first, &second}) {
            EXPECT_EQ(r->command, 0x80000007u);
            EXPECT_EQ(r->name, u"VARSTORE_OCMR_SETTINGS_NAME");
            EXPECT_EQ(r->width, 1u);
        }
        EXPECT_EQ(first.offset, 0x2Fu);
        EXPECT_EQ(first.value, c.profile_byte);
        EXPECT_EQ(second.offset, 0x30u);
        EXPECT_EQ(second.value, c.no_profile_byte);
        // Reads the stored bytes back, which shows that the requests took effect and were not
        // merely logged.
        EXPECT_EQ(vboard::Board::get().variables().read("VARSTORE_OCMR_SETTINGS_NAME", 0x2F), c.profile_byte);
        EXPECT_EQ(vboard::Board::get().variables().read("VARSTORE_OCMR_SETTINGS_NAME", 0x30), c.no_profile_byte);
    }
    EXPECT_NE(NewTrace().find("C_TURBO_PROFILE::SetItem\r\napply TURBO_PROFILE_SETTINGS Done\r\n"),
              std::string::npos);
}

// Without the save operation the call still reports ITEM_OK and traces the same "Done" line, so
// neither proves that anything was stored. The request count does.
TEST_F(TurboProfile, WithoutSaveWritesNothing) {
    for (uint32_t operation : {0u, 2u}) {
        ItemStatus s = {};
        s.status = ITEM_NOT_SET;
        s.value = 0x12;
        s.operation = operation;
        item_->SetItem(&s);
        EXPECT_EQ(s.status, ITEM_OK);
        EXPECT_EQ(s.value, 0x12u);
    }
    EXPECT_EQ(vboard::Board::get().variables().requests.size(), before_);
    EXPECT_EQ(NewTrace(), "C_TURBO_PROFILE::SetItem\r\napply TURBO_PROFILE_SETTINGS Done\r\n"
                          "C_TURBO_PROFILE::SetItem\r\napply TURBO_PROFILE_SETTINGS Done\r\n");
}

// The answer is 1 whatever the record held before, and no variable is read to get it.
TEST_F(TurboProfile, ReadsOne) {
    ItemStatus s = {};
    s.status = ITEM_NOT_SET;
    s.value = 7;
    item_->GetItem(&s);
    EXPECT_EQ(s.status, ITEM_OK);
    EXPECT_EQ(s.value, 1u);
    EXPECT_EQ(vboard::Board::get().variables().requests.size(), before_);
    EXPECT_EQ(NewTrace(), "C_TURBO_PROFILE::GetItem\r\n");
}

}  // namespace
