// The base clock item built from its catalogue row.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "cpu/overclocking_profile_items.h"
#include "firmware/firmware_board.h"
#include "items/registration.h"
#include "support/catalogue_row.h"

using namespace fwtest;

namespace {

// Row 35 of the CPU tuning group.
C_ITEM_BASE *MakeBclk() {
    const ItemRow &row = testsupport::CatalogueRow(0x03010011);
    return row.item.build(row.descriptor, row.item.params);
}

TEST(BaseClock, DescribedByItsRowAlone) {
    Board &b = Fresh();
    C_ITEM_BASE *item = MakeBclk();
    ASSERT_NE(item, nullptr);
    ItemDescriptor d;
    item->GetInfo(&d);
    EXPECT_EQ(d.id, 0x03010011u);
    EXPECT_STREQ(d.label, "BCLK Frequency");
    EXPECT_EQ(d.flags, 0x40000000u);
    EXPECT_EQ(d.defaultValue, 6000u);
    EXPECT_EQ(d.minimum, 0xFF009C40u);
    EXPECT_EQ(d.step, 10u);
    EXPECT_EQ(d.count, 49801u);
    EXPECT_EQ(d.options, nullptr);
    EXPECT_EQ(d.lowLimit, 0u);
    EXPECT_EQ(d.highLimit, 0u);
    // The constructor's trace has no line end; nothing is read while it is built.
    EXPECT_EQ(b.debug.text(), "C_OCMR_ITEM_BCLK::C_OCMR_ITEM_BCLK");
    EXPECT_TRUE(vboard::Board::get().variables().requests.empty());
    EXPECT_TRUE(b.msrs.log().empty());
}

TEST(BaseClock, ReadsTheHostsOwnValueAndChangesNothing) {
    Board &b = Fresh(R"({"variables": {"store": {"VARSTORE_OCMR_SETTINGS_NAME": {"bytes":
                        {"0x01": "0x70", "0x02": "0x17"}}}}})");
    C_ITEM_BASE *item = MakeBclk();
    for (uint32_t value : {0u, 6000u, 0xDEADBEEFu}) {
        ItemStatus s = {};
        s.status = ITEM_NOT_SET;
        s.value = value;
        item->GetItem(&s);
        EXPECT_EQ(s.status, ITEM_OK);
        EXPECT_EQ(s.value, value) << "the host's own value";
    }
    for (uint32_t operation : {0u, 1u, 2u, 3u}) {
        ItemStatus s = {};
        s.status = ITEM_NOT_SET;
        s.value = 6100;
        s.operation = operation;
        item->SetItem(&s);
        EXPECT_EQ(s.status, ITEM_OK);
        EXPECT_EQ(s.value, 6100u);
    }
    EXPECT_TRUE(vboard::Board::get().variables().requests.empty()) << "the variable is neither read nor written";
    EXPECT_EQ(vboard::Board::get().variables().read("VARSTORE_OCMR_SETTINGS_NAME", 1, 4), 0x1770u);
    EXPECT_TRUE(b.msrs.log().empty());
}

}  // namespace
