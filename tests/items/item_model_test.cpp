// The base item classes and the item pool.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "items/item_rows.h"

namespace {

// A cached item over a plain backing word that counts the reads and keeps the writes.
class TestCachedItem : public C_CACHED_ITEM {
public:
    TestCachedItem(const ItemDescriptor &d, uint32_t backing) : C_CACHED_ITEM(d), backing_(backing) {}
    // The count lets a test tell an answer from the cache, which leaves it alone, from one that
    // went to the backing word.
    void ReadValue(uint32_t *out) override {
        ++reads;
        *out = backing_;
    }
    // Only the log grows here and backing_ keeps its old value, so a saved value that is read back
    // later can't have come from the backing word.
    void WriteValue(uint32_t value) override { writes.push_back(value); }
    uint32_t backing_;
    int reads = 0;
    std::vector<uint32_t> writes;
};

// A constructor that marks its item internal, as items for absent hardware do.
class TestInternalItem : public C_FIXED_ITEM {
public:
    // The changes go into the item's own desc_ after the base constructor has run, so the caller's
    // descriptor stays as it was.
    explicit TestInternalItem(const ItemDescriptor &d) : C_FIXED_ITEM(d) {
        desc_.flags |= ITEM_FLAG_INTERNAL;
        desc_.defaultValue = 9;
    }
};

ItemDescriptor Descriptor(uint32_t id, uint32_t defaultValue = 0) {
    ItemDescriptor d{};
    d.id = id;
    d.flags = 0x40000000;
    d.defaultValue = defaultValue;
    return d;
}

// The status starts as ITEM_NOT_SET and the value as a recognisable pattern, so an item that fills
// in nothing can't pass for one that answered.
ItemStatus Status(uint32_t value = 0x5A5A5A5A, uint32_t operation = 0) {
    ItemStatus s{};
    s.status = ITEM_NOT_SET;
    s.value = value;
    s.operation = operation;
    return s;
}

TEST(CachedItem, ReportsDefaultWithTheAtDefaultBit) {
    // 0x21 is ITEM_OK (1) together with ITEM_AT_DEFAULT (0x20). The pair 4 and 3 differs and gives
    // plain 1, while 0 and 0 shows that zero is an ordinary value that can match its default.
    struct Case {
        uint32_t backing, defaultValue, status;
    } cases[] = {{3, 3, 0x21}, {4, 3, 1}, {0, 0, 0x21}};
    for (const Case &c : cases) {
        TestCachedItem item(Descriptor(0x03060001, c.defaultValue), c.backing);
        ItemStatus s = Status();
        item.GetItem(&s);
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(s.value, c.backing);
    }
}

TEST(CachedItem, ReadsTheBackingValueOnce) {
    TestCachedItem item(Descriptor(0x03060001), 7);
    ItemStatus s = Status();
    item.GetItem(&s);
    // The record is refilled with the pattern, so the 7 checked below must come from the second
    // call.
    s = Status();
    item.GetItem(&s);
    EXPECT_EQ(s.value, 7u);
    EXPECT_EQ(item.reads, 1);
}

TEST(CachedItem, SaveStoresWritesAndIsReadBackFromTheCache) {
    TestCachedItem item(Descriptor(0x03060001), 7);
    ItemStatus s = Status(5, OPERATION_SAVE);
    item.SetItem(&s);
    EXPECT_EQ(s.status, ITEM_OK);
    EXPECT_EQ(item.writes, std::vector<uint32_t>{5});
    // The backing word is still 7, so getting 5 with no reads shows that the save filled the cache
    // itself.
    s = Status();
    item.GetItem(&s);
    EXPECT_EQ(s.value, 5u);
    EXPECT_EQ(s.status, ITEM_OK);
    EXPECT_EQ(item.reads, 0);
}

TEST(CachedItem, WithoutSaveNothingIsWrittenYetTheAnswerIsOk) {
    // Saving depends on one bit of the operation word: 0xFFFFFFFE has every bit set except bit 0,
    // and still nothing is stored.
    for (uint32_t operation : {0u, OPERATION_APPLY, 0xFFFFFFFEu}) {
        TestCachedItem item(Descriptor(0x03060001), 7);
        ItemStatus s = Status(5, operation);
        item.SetItem(&s);
        EXPECT_EQ(s.status, ITEM_OK);
        EXPECT_TRUE(item.writes.empty());
        s = Status();
        item.GetItem(&s);
        EXPECT_EQ(s.value, 7u) << "the cache was not changed";
    }
}

TEST(CachedItem, AnUnreadableBackingValueIsReadEveryTime) {
    // 0xFFFFFFFF is also the cache's mark for "not read yet", so a backing word with that value
    // can never count as cached.
    TestCachedItem item(Descriptor(0x03060001), 0xFFFFFFFF);
    for (int i = 0; i < 3; ++i) {
        ItemStatus s = Status();
        item.GetItem(&s);
        EXPECT_EQ(s.value, 0xFFFFFFFFu);
        EXPECT_EQ(s.status, ITEM_OK);
    }
    EXPECT_EQ(item.reads, 3);
    // Saving 0xFFFFFFFF makes the item unread again.
    ItemStatus s = Status(0xFFFFFFFF, OPERATION_SAVE);
    // The save puts the unread mark back in the cache, so the next get goes to the backing word
    // and finds the 2 set below.
    item.SetItem(&s);
    item.backing_ = 2;
    s = Status();
    item.GetItem(&s);
    EXPECT_EQ(s.value, 2u);
}

TEST(CachedItem, TheClassOwnBackingReadsAsUnread) {
    // The default is 0xFFFFFFFF too, so the unread value compares equal to it and the at-default
    // bit is set.
    C_CACHED_ITEM item(Descriptor(0x03060001, 0xFFFFFFFF));
    ItemStatus s = Status(3);
    item.GetItem(&s);
    EXPECT_EQ(s.value, 0xFFFFFFFFu);
    EXPECT_EQ(s.status, ITEM_OK | ITEM_AT_DEFAULT);
}

TEST(BaseItems, UnsupportedOperationsLeaveTheValue) {
    C_ITEM_BASE base(Descriptor(0x00060001));
    C_FIXED_ITEM fixed(Descriptor(0x000600A0, 4));
    C_PRESET_ITEM preset(Descriptor(0x00060001), Preset<0x40>);
    ItemStatus s = Status(0x1234);
    base.GetItem(&s);
    EXPECT_EQ(s.status, ITEM_UNSUPPORTED);
    EXPECT_EQ(s.value, 0x1234u);
    // Both operation bits are set, so the refusal can't be put down to a missing save request.
    s = Status(0x1234, OPERATION_SAVE | OPERATION_APPLY);
    base.SetItem(&s);
    EXPECT_EQ(s.status, ITEM_UNSUPPORTED);
    s = Status(0x1234, OPERATION_SAVE);
    fixed.SetItem(&s);
    EXPECT_EQ(s.status, ITEM_UNSUPPORTED);
    EXPECT_EQ(s.value, 0x1234u);
    s = Status(0x1234, OPERATION_SAVE);
    preset.SetItem(&s);
    EXPECT_EQ(s.status, ITEM_UNSUPPORTED);

    s = Status();
    fixed.GetItem(&s);
    EXPECT_EQ(s.status, ITEM_OK);
    EXPECT_EQ(s.value, 4u);
    s = Status();
    preset.GetItem(&s);
    EXPECT_EQ(s.status, ITEM_OK);
    EXPECT_EQ(s.value, 0x40u);
}

TEST(BaseItems, GetInfoReturnsTheDescriptorAsTheConstructorLeftIt) {
    // The descriptor holds a pointer to this array, and the memcmp below compares that pointer,
    // not the strings.
    static const char *const kOptions[] = {"Off", "On"};
    ItemDescriptor d = {0x10070001, "Label", 0x08000000, 1, 2, 3, 2, kOptions, 5, 6};
    TestInternalItem item(d);
    ItemDescriptor out;
    // Filling the output with 0xCC first makes a field that GetInfo fails to write show up in the
    // comparison.
    std::memset(static_cast<void *>(&out), 0xCC, sizeof out);
    item.GetInfo(&out);
    ItemDescriptor expected = d;
    expected.flags |= ITEM_FLAG_INTERNAL;
    expected.defaultValue = 9;
    EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0);
}

TEST(ItemArena, HandsOutZeroedBytesBackToBack) {
    // An odd size such as 13 would expose rounding. The next block starts unaligned, so callers
    // can't count on alignment.
    auto *a = static_cast<uint8_t *>(ArenaAllocate(13));
    auto *b = static_cast<uint8_t *>(ArenaAllocate(40));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b, a + 13) << "no rounding of sizes";
    for (int i = 0; i < 40; ++i) EXPECT_EQ(b[i], 0);
}

TEST(ItemArena, ExactlyFillingSucceedsThenEverythingFails) {
    // The sums need an unused pool: 0x100 plus the rest is exactly kItemArenaSize, and bytes
    // handed out earlier from the same pool would make the second request fail.
    auto *first = static_cast<uint8_t *>(ArenaAllocate(0x100));
    ASSERT_NE(first, nullptr);
    auto *rest = static_cast<uint8_t *>(ArenaAllocate(kItemArenaSize - 0x100));
    ASSERT_EQ(rest, first + 0x100);
    rest[kItemArenaSize - 0x101] = 1;  // the last byte is ours
    // A refused request still moves the offset, which is why even the zero-byte request below gets
    // null.
    EXPECT_EQ(ArenaAllocate(1), nullptr);
    EXPECT_EQ(ArenaAllocate(1), nullptr);
    EXPECT_EQ(ArenaAllocate(0), nullptr) << "the offset stays beyond the pool";
}

TEST(ItemArena, OneByteTooManyFailsAndSoDoesEveryLaterRequest) {
    ASSERT_NE(ArenaAllocate(0x40), nullptr);
    // 0x40 plus this size is one byte more than the pool. The 4 bytes asked for next would fit in
    // what is left, but one failure ends all later requests.
    EXPECT_EQ(ArenaAllocate(kItemArenaSize - 0x40 + 1), nullptr);
    EXPECT_EQ(ArenaAllocate(4), nullptr);
}

TEST(ItemArena, AHugeRequestNeverWrapsIntoThePool) {
    ASSERT_NE(ArenaAllocate(0x10), nullptr);
    // In 32 bits 0x10 + 0xFFFFFFF8 wraps to 8, an offset inside the pool. If the sum wrapped, this
    // or the next request could hand out bytes that overlap the first block.
    EXPECT_EQ(ArenaAllocate(0xFFFFFFF8u), nullptr);
    EXPECT_EQ(ArenaAllocate(0x20), nullptr);
    EXPECT_EQ(ArenaAllocate(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(ArenaAllocate(1), nullptr);
}

TEST(ItemArena, BuildersConstructInThePoolOrAnswerNull) {
    const ItemDescriptor d = Descriptor(0x00060001);
    const ItemClass preset = Item<C_PRESET_ITEM>(Preset<0x40>);
    C_ITEM_BASE *item = preset.build(d, preset.params);
    ASSERT_NE(item, nullptr);
    ItemStatus s = Status();
    item->GetItem(&s);
    EXPECT_EQ(s.value, 0x40u) << "built with the row's parameters";
    // The item already takes up space, so a request for the whole pool must fail, and that failure
    // leaves the pool exhausted for the builder below.
    ASSERT_EQ(ArenaAllocate(kItemArenaSize), nullptr);
    const ItemClass fixed = Item<C_FIXED_ITEM>();
    EXPECT_EQ(fixed.params, nullptr);
    // The builder has to pass the null on instead of constructing an item at a null address.
    EXPECT_EQ(fixed.build(d, fixed.params), nullptr);
}

}  // namespace
