// Row init, item slots and the host callbacks, over the virtual board's registry
// and debug stream.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "catalogue/chains.h"
#include "catalogue_rows.h"
#include "items/registration.h"
#include "support/fresh_board.h"
#include "vboard/board.h"

using testsupport::Fresh;
using vboard::Board;

namespace {

// An item that returns without writing the status, as an item that cannot take a
// lock does.
class SilentItem : public C_ITEM_BASE {
public:
    explicit SilentItem(const ItemDescriptor &d) : C_ITEM_BASE(d) {}
    // Writes the value but not the status, so a test can see both that the record came back and
    // that the missing status was noticed.
    void GetItem(ItemStatus *status) override { status->value = 0x77; }
    void SetItem(ItemStatus *) override {}
};

// Marks itself internal, as items for absent hardware do.
class InternalItem : public C_FIXED_ITEM {
public:
    explicit InternalItem(const ItemDescriptor &d) : C_FIXED_ITEM(d) {
        // Set in the constructor, after the base has taken the row's descriptor, so the flag is
        // already there when the init code decides whether to register the item. The row itself
        // never carries it.
        desc_.flags |= ITEM_FLAG_INTERNAL;
    }
};

// Counts the GetInfo calls the init code makes.
int gInfoCalls;
// Forwards to the base after counting, so the item behaves as a plain fixed item. The counter is
// global and outlives a test, so a test must zero it before use.
class CountingItem : public C_FIXED_ITEM {
public:
    explicit CountingItem(const ItemDescriptor &d) : C_FIXED_ITEM(d) {}
    void GetInfo(ItemDescriptor *out) override {
        ++gInfoCalls;
        C_FIXED_ITEM::GetInfo(out);
    }
};

// Counts every call the host's callbacks make into it.
struct ItemCalls {
    int info, get, set;
};
ItemCalls gItemCalls;
// Overrides all three calls the host can cause and forwards each to the base, so the counts can be
// checked together with real answers.
class CallCountingItem : public C_FIXED_ITEM {
public:
    explicit CallCountingItem(const ItemDescriptor &d) : C_FIXED_ITEM(d) {}
    void GetInfo(ItemDescriptor *out) override {
        ++gItemCalls.info;
        C_FIXED_ITEM::GetInfo(out);
    }
    void GetItem(ItemStatus *status) override {
        ++gItemCalls.get;
        C_FIXED_ITEM::GetItem(status);
    }
    void SetItem(ItemStatus *status) override {
        ++gItemCalls.set;
        C_FIXED_ITEM::SetItem(status);
    }
};

// Builds the smallest usable row. Everything not set here is zero, and the row is public unless
// the caller says otherwise, so it is traced and registered.
ItemRow Row(uint32_t id, ItemClass item, RowKind kind = RowKind::Public) {
    ItemRow row{};
    row.descriptor.id = id;
    row.descriptor.flags = 0x40000000;
    row.item = item;
    row.kind = kind;
    return row;
}

// The fill lets callers tell which words a callback changed. The index is the position in the
// registry, not the item slot, and the returned word is the status.
uint32_t GetThroughHost(Board &b, size_t index, uint32_t status[8]) {
    for (int i = 0; i < 8; ++i) status[i] = 0x11111111;
    b.registry.get(index, status);
    return status[0];
}

TEST(ItemCallbacks, AnItemThatLeavesTheStatusIsTraced) {
    Board &b = Fresh();
    // The item sits in slot 7 but is the only one registered, so the host reaches it at index 0.
    InitRow(Row(0x06030012, Item<SilentItem>()), 7);
    ASSERT_EQ(b.registry.size(), 1u);
    b.debug.reset(false);

    uint32_t status[8];
    // The status went in as 0x11111111 and the item never writes it, so ITEM_NOT_SET was stored by
    // the callback around the item. That is how a silent item is told from one that answered.
    EXPECT_EQ(GetThroughHost(b, 0, status), ITEM_NOT_SET);
    EXPECT_EQ(status[2], 0x77u) << "the record goes back as the item left it";
    EXPECT_EQ(status[1], 0x11111111u);
    for (int i = 3; i < 8; ++i) EXPECT_EQ(status[i], 0x11111111u);

    for (int i = 0; i < 8; ++i) status[i] = 0;
    b.registry.set(0, status);
    EXPECT_EQ(status[0], ITEM_NOT_SET);
    // The whole stream is compared, so each call must trace exactly one line and name the item by
    // its row id.
    EXPECT_EQ(b.debug.lines(),
              (std::vector<std::string>{"item 06030012 GetItem function return invalid status\r\n",
                                        "item 06030012 SetItem function return invalid status\r\n"}));
}

TEST(ItemCallbacks, AnItemThatSetsTheStatusIsNotTraced) {
    Board &b = Fresh();
    InitRow(Row(0x000600A0, Item<C_FIXED_ITEM>()), 0);
    b.debug.reset(false);
    uint32_t status[8];
    EXPECT_EQ(GetThroughHost(b, 0, status), ITEM_OK);
    // The record from the get is passed on as it is. Its status is ITEM_OK at that point, so
    // ITEM_UNSUPPORTED shows that the set gave its own answer.
    b.registry.set(0, status);
    EXPECT_EQ(status[0], ITEM_UNSUPPORTED);
    EXPECT_TRUE(b.debug.lines().empty());
}

TEST(ItemInit, AnInternalItemIsTracedButNotRegistered) {
    Board &b = Fresh();
    InitRow(Row(0x03020010, Item<InternalItem>()), 3);
    EXPECT_EQ(b.registry.size(), 0u);
    EXPECT_EQ(b.debug.lines(), (std::vector<std::string>{"to initialize item 03020010\r\n",
                                                         "register internal item 03020010\r\n"}));
    // Staying out of the registry does not mean being dropped: the object remains in its slot,
    // where other code can still find it.
    ASSERT_NE(SlotItem(3), nullptr);
    EXPECT_EQ(SlotItem(3)->Id(), 0x03020010u);
}

// A hidden row differs from an internal item: it is not even traced, and the init code never asks
// it for its descriptor. In both cases the slot is filled.
TEST(ItemInit, HiddenRowsAreCreatedSilently) {
    Board &b = Fresh();
    gInfoCalls = 0;
    InitRow(Row(0x03FF0001, Item<CountingItem>(), RowKind::Hidden), 5);
    EXPECT_NE(SlotItem(5), nullptr);
    EXPECT_EQ(b.registry.size(), 0u);
    EXPECT_TRUE(b.debug.lines().empty());
    EXPECT_EQ(gInfoCalls, 0);
}

TEST(ItemInit, EachSlotRegistersItsOwnCallbacks) {
    Board &b = Fresh();
    const uint32_t ids[] = {0x00060001, 0x00060008, 0x00060009};
    for (uint32_t i = 0; i < 3; ++i) InitRow(Row(ids[i], Item<C_FIXED_ITEM>()), 100 + i);
    // This is the highest valid slot, checked because the callbacks belong to slots and the last
    // one needs a set of its own as well.
    InitRow(Row(0x0006000C, Item<C_FIXED_ITEM>()), kMaxItemSlots - 1);
    ASSERT_EQ(b.registry.size(), 4u);
    std::set<void *> callbacks;
    for (const auto &item : b.registry.items()) {
        callbacks.insert(reinterpret_cast<void *>(item.info));
        callbacks.insert(reinterpret_cast<void *>(item.get));
        callbacks.insert(reinterpret_cast<void *>(item.set));
    }
    // Four items with three callbacks each give 12 distinct pointers; a slot that reused another's
    // callbacks would lower the count.
    EXPECT_EQ(callbacks.size(), 12u);
    // Registry positions follow the order of the InitRow calls, 0 to 3, although the slots used
    // are 100 to 102 and the last one.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(b.registry.find(ids[i]), long(i));
    EXPECT_EQ(b.registry.find(0x0006000C), 3);
}

TEST(ItemInit, WhenThePoolIsExhaustedNothingIsCalledAndTheChainGoesOn) {
    Board &b = Fresh();
    // One byte more than the whole arena cannot be served. The refusal also leaves nothing for the
    // requests that follow, which is what makes every row below fail to get an object.
    ASSERT_EQ(ArenaAllocate(kItemArenaSize + 1), nullptr);
    RunChains();
    EXPECT_EQ(b.registry.size(), 0u);
    const std::vector<std::string> general = {
        "to initialize item 000600A0\r\n", "to initialize item 00060001\r\n",
        "to initialize item 00060008\r\n", "to initialize item 00060009\r\n",
        "to initialize item 00070005\r\n", "to initialize item 0006000C\r\n"};
    const std::vector<std::string> &lines = b.debug.lines();
    ASSERT_GE(lines.size(), general.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6), general);
    // Each public row still traces its first line, which comes before the object is needed. A
    // "register" line would mean the init code went on with a null item.
    for (const std::string &line : lines)
        EXPECT_EQ(line.rfind("to initialize item ", 0), 0u) << "nothing but the first line: " << line;
    for (uint32_t slot = 0; slot < kMaxItemSlots; ++slot) EXPECT_EQ(SlotItem(slot), nullptr);
    EXPECT_EQ(ItemSlot(0x00060001), nullptr);
}

TEST(ItemSlots, LookUpItemsByTheirRowId) {
    Fresh();
    RunChains();
    for (uint32_t id : {0x000600A0u, 0x00060001u, 0x00070005u, 0x0006000Cu}) {
        C_ITEM_BASE *item = ItemSlot(id);
        ASSERT_NE(item, nullptr) << std::hex << id;
        EXPECT_EQ(item->Id(), id);
    }
    // Both lookups answer a miss with null: an id that no row has, and an index one past the last
    // slot.
    EXPECT_EQ(ItemSlot(0x12345678), nullptr);
    EXPECT_EQ(SlotItem(kMaxItemSlots), nullptr);
}

// Each row takes a slot of its own, so the counts of all ten chains together must fit. A new row
// needs the slot limit raised with it if the table is full.
TEST(ItemChains, EveryRowHasASlot) {
    uint32_t rows = 0;
    for (const ItemChain *chain : {&kGeneralChain, &kCpuChain, &kFanChain, &kHwMonChain,
                                   &kOcProfileChain, &kPowerChain, &kVrmChain, &kBootChain,
                                   &kWatchdogChain, &kLightingChain})
        rows += chain->count;
    EXPECT_LE(rows, kMaxItemSlots);
    EXPECT_EQ(kGeneralChain.count, 6u);
}

TEST(ItemCallbacks, NullRecordsFromTheHostAreIgnored) {
    Board &b = Fresh();
    InitRow(Row(0x000600A0, Item<CallCountingItem>()), 0);
    // Zeroed after InitRow, so calls made while the item was being set up are not counted against
    // the host.
    gItemCalls = {};
    b.debug.reset(false);
    b.registry.get(0, nullptr);
    b.registry.set(0, nullptr);
    b.registry.info(0, nullptr);
    // The counters only go up, so a sum of zero proves that each of them is zero.
    EXPECT_EQ(gItemCalls.info + gItemCalls.get + gItemCalls.set, 0) << "the item is never called";
    EXPECT_TRUE(b.debug.lines().empty()) << "and nothing is traced";

    // The same callbacks with records reach the item once each.
    uint32_t status[8];
    EXPECT_EQ(GetThroughHost(b, 0, status), ITEM_OK);
    b.registry.set(0, status);
    uint32_t descriptor[10] = {};
    b.registry.info(0, descriptor);
    EXPECT_EQ(gItemCalls.get, 1);
    EXPECT_EQ(gItemCalls.set, 1);
    EXPECT_EQ(gItemCalls.info, 1);
    EXPECT_EQ(descriptor[0], 0x000600A0u);
}

}  // namespace

namespace {

// Attach creates one object per row, 140 in all, each in its row's slot in chain
// order; the public rows are the 89 traced.
TEST(WholeCatalogueObjects, EveryRowGetsItsObjectInChainOrder) {
    Board &b = Fresh();
    RunChains();
    // The loop below uses the slot number as an index into kRows, so the table must have exactly
    // as many rows as there are slots.
    ASSERT_EQ(catalogue_rows::kRowCount, size_t(kMaxItemSlots));
    uint32_t created = 0, traced = 0;
    for (uint32_t slot = 0; slot < kMaxItemSlots; ++slot) {
        C_ITEM_BASE *item = SlotItem(slot);
        ASSERT_NE(item, nullptr) << slot;
        EXPECT_EQ(item->Id(), catalogue_rows::kRows[slot].id) << slot;
        ++created;
    }
    for (const std::string &line : b.debug.lines())
        if (line.rfind("to initialize item ", 0) == 0) ++traced;
    EXPECT_EQ(created, 140u);
    EXPECT_EQ(traced, 89u);
    // Of the 140 objects, 51 are created without a trace line. One of the 89 traced rows does not
    // reach the registry, as happens when an item marks itself internal.
    EXPECT_EQ(b.registry.size(), 88u);
}

// Without processor graphics "CPU Graphics Voltage" is made internal before its
// descriptor is adjusted to the VRM's mode: it keeps the table's words.
TEST(WholeCatalogueObjects, TheGraphicsRailWithoutGraphicsKeepsItsTableWords) {
    Fresh(catalogue_rows::BoardProfile(catalogue_rows::kNoGraphicsBoard));
    RunChains();
    const C_ITEM_BASE *gfx = ItemSlot(0x03020061);
    ASSERT_NE(gfx, nullptr);
    const ItemDescriptor &d = gfx->Descriptor();
    // Only the internal bit was added to the flags from the table. The words checked after it
    // would differ if the adjustment had run first.
    EXPECT_EQ(d.flags, 0x08000000u | ITEM_FLAG_INTERNAL);
    EXPECT_EQ(d.defaultValue, 0u);
    EXPECT_EQ(d.minimum, 0xEA60u);
    EXPECT_EQ(d.step, 500u);
    EXPECT_EQ(d.count, 221u);
    // The core rail is the control: it was adjusted on this same board, so the graphics rail kept
    // its words because it became internal and not because the mode was missing.
    const C_ITEM_BASE *core = ItemSlot(0x03020027);
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->Descriptor().flags, 0x08000000u) << "the core rail stays public";
    EXPECT_EQ(core->Descriptor().count, 255u) << "and follows the VRM's offset mode";
}

}  // namespace
