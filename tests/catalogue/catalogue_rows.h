// The whole catalogue as the module's chains must create it: every row in chain
// order, its kind, and the boards on which a public row's item becomes internal.
#ifndef TESTS_CATALOGUE_CATALOGUE_ROWS_H
#define TESTS_CATALOGUE_CATALOGUE_ROWS_H

#include <cstddef>
#include <cstdint>

namespace catalogue_rows {

// Hidden rows are neither registered nor traced on any board. Public rows trace their creation
// everywhere, even where they end up internal.
enum Kind : uint8_t { kPublic, kHidden };

// Boards, as profile switches of the processor.
enum Board : uint8_t { kDefaultBoard = 0, kNoGraphicsBoard = 1, kNoECoresBoard = 2, kNoRingBoard = 3 };
// One bit for each of the four boards, bits 0 to 3. A fifth board needs this mask widened to 0x1F,
// or items marked with it would be expected as registered there.
constexpr uint8_t kAlways = 0x0F;                    // internal on every board
// Bit 1, so 0x02. The enumerator is a bit number and must be shifted before it is used in a row.
constexpr uint8_t kNoGraphics = 1 << kNoGraphicsBoard;  // without processor graphics
constexpr uint8_t kNoECores = 1 << kNoECoresBoard;      // without E-cores
constexpr uint8_t kNoRing = 1 << kNoRingBoard;          // without ring ratio overclocking

// Gives the JSON overrides that turn the default board into the given one. The strings are
// literals, so the pointer stays valid. A new board needs a case here too: without one it would
// load the default profile while its rows were still judged by its own bit.
inline const char *BoardProfile(Board b) {
    switch (b) {
    case kNoGraphicsBoard: return R"({"cpu": {"graphics": {"present": false}}})";
    case kNoECoresBoard: return R"({"cpu": {"e_cores": {"present": false}}})";
    case kNoRingBoard: return R"({"cpu": {"ring": {"overclocking": false}}})";
    default: return "{}";
    }
}

struct Row {
    // The top byte is the group under which the rows are arranged below.
    uint32_t id;
    Kind kind;
    uint8_t internalOn;  // boards (bit per Board) on which the item is not registered
    // Hidden rows are false whatever their mask says. For 0x03020061 the mask is 0x02: on the
    // default board 0x02 & 0x01 is 0, so it is registered, and without graphics 0x02 & 0x02 is
    // set, so it is not. A mask of 0 means registered on every board.
    bool RegisteredOn(Board b) const { return kind == kPublic && !(internalOn & (1 << b)); }
};

// Order is part of the expectation, since the registry and the trace are compared with it entry by
// entry. It is creation order, not numeric: 0x00070005 stands before 0x0006000C, and 0x03FF0020
// after 0x03FF0090. Don't sort it. A row added or removed also changes the totals the catalogue
// test states: 140 rows, 89 of them public, and 88 registered on the default board, because
// 0x0B060024 is internal everywhere.
constexpr Row kRows[] = {
    // group 0x00, 6 rows
    {0x000600A0, kPublic, 0},
    {0x00060001, kPublic, 0},
    {0x00060008, kPublic, 0},
    {0x00060009, kPublic, 0},
    {0x00070005, kPublic, 0},
    {0x0006000C, kPublic, 0},
    // group 0x03, 56 rows
    {0x030600A0, kPublic, 0},
    {0x0300FF13, kHidden, 0},
    {0x0300FF14, kHidden, 0},
    {0x0300FF15, kHidden, 0},
    {0x0300FF16, kHidden, 0},
    {0x0300FF17, kHidden, 0},
    {0x0300FF19, kHidden, 0},
    {0x0300FF1A, kHidden, 0},
    {0x0300FF1B, kHidden, 0},
    {0x0300FF20, kHidden, 0},
    {0x0300FF21, kHidden, 0},
    {0x0300FF22, kHidden, 0},
    {0x0300FF23, kHidden, 0},
    {0x03FF0001, kHidden, 0},
    {0x03FF0002, kHidden, 0},
    {0x03FF0003, kHidden, 0},
    {0x03FF0004, kHidden, 0},
    {0x03FF0005, kHidden, 0},
    {0x03FF0006, kHidden, 0},
    {0x03FF0007, kHidden, 0},
    {0x03FF0008, kHidden, 0},
    {0x03FF0009, kHidden, 0},
    {0x03FF0011, kHidden, 0},
    {0x03FF0012, kHidden, 0},
    {0x03FF0013, kHidden, 0},
    {0x03FF0014, kHidden, 0},
    {0x03FF0015, kHidden, 0},
    {0x03FF0016, kHidden, 0},
    {0x03FF0017, kHidden, 0},
    {0x03FF0018, kHidden, 0},
    {0x03FF0019, kHidden, 0},
    {0x03FF0050, kHidden, 0},
    {0x03FF0090, kHidden, 0},
    {0x03FF0020, kHidden, 0},
    {0x03010011, kPublic, 0},
    {0x03010060, kPublic, kNoGraphics},
    {0x030600F0, kPublic, 0},
    {0x030600F5, kPublic, 0},
    {0x030600F9, kPublic, 0},
    {0x03060013, kPublic, 0},
    {0x03060015, kPublic, 0},
    {0x030600FD, kPublic, kNoRing},
    {0x03060F0A, kPublic, 0},
    {0x030D0012, kPublic, 0},
    {0x030D0022, kPublic, 0},
    {0x030D0026, kPublic, kNoECores},
    {0x030D0028, kPublic, 0},
    {0x03020027, kPublic, 0},
    {0x0302001B, kPublic, 0},
    {0x03020034, kPublic, 0},
    {0x03020035, kPublic, 0},
    {0x03020036, kPublic, 0},
    {0x03020037, kPublic, 0},
    {0x03020038, kPublic, 0},
    {0x03020039, kPublic, 0},
    {0x03020061, kPublic, kNoGraphics},
    // group 0x04, 28 rows
    {0x040600A0, kPublic, 0},
    {0x04070010, kPublic, 0},
    {0x04070070, kPublic, 0},
    {0x04070060, kPublic, 0},
    {0x04060018, kPublic, 0},
    {0x04070078, kPublic, 0},
    {0x04070068, kPublic, 0},
    {0x040D007D, kPublic, 0},
    {0x040D006D, kPublic, 0},
    {0x04060022, kPublic, 0},
    {0x040D002B, kPublic, 0},
    {0x04070080, kHidden, 0},
    {0x04070081, kHidden, 0},
    {0x04070082, kHidden, 0},
    {0x04070083, kHidden, 0},
    {0x04070084, kHidden, 0},
    {0x04070085, kHidden, 0},
    {0x04070086, kHidden, 0},
    {0x04070087, kHidden, 0},
    {0x04070088, kHidden, 0},
    {0x04070089, kHidden, 0},
    {0x0407008A, kHidden, 0},
    {0x0407008B, kHidden, 0},
    {0x0407008C, kHidden, 0},
    {0x0407008D, kHidden, 0},
    {0x0407008E, kHidden, 0},
    {0x0407008F, kHidden, 0},
    {0x0406002C, kPublic, 0},
    // group 0x06, 13 rows
    {0x060600A0, kPublic, 0},
    {0x06030012, kPublic, 0},
    {0x06030015, kPublic, 0},
    {0x06030014, kPublic, 0},
    {0x06040013, kPublic, 0},
    {0x06040023, kPublic, 0},
    {0x06040073, kPublic, 0},
    {0x06040083, kPublic, 0},
    {0x06020011, kPublic, 0},
    {0x06020061, kPublic, 0},
    {0x06020062, kPublic, 0},
    {0x06020063, kPublic, 0},
    {0x06020064, kPublic, 0},
    // group 0x09, 3 rows
    {0x090600A0, kPublic, 0},
    {0x09060001, kPublic, 0},
    {0x09080000, kPublic, 0},
    // group 0x0B, 22 rows
    {0x0B0600A0, kPublic, 0},
    {0x0B24FF00, kHidden, 0},
    {0x0B24FF16, kHidden, 0},
    {0x0B060001, kPublic, 0},
    {0x0B060024, kPublic, kAlways},
    {0x0B070060, kPublic, 0},
    {0x0B070061, kPublic, 0},
    {0x0B070062, kPublic, 0},
    {0x0B070063, kPublic, 0},
    {0x0B070064, kPublic, 0},
    {0x0B070065, kPublic, 0},
    {0x0B070066, kPublic, 0},
    {0x0B070067, kPublic, 0},
    {0x0B070068, kPublic, 0},
    {0x0B070069, kPublic, 0},
    {0x0B070070, kPublic, 0},
    {0x0B070071, kPublic, 0},
    {0x0B070072, kPublic, 0},
    {0x0B070073, kPublic, 0},
    {0x0B070074, kPublic, 0},
    {0x0B070075, kPublic, 0},
    {0x0B060055, kPublic, 0},
    // group 0x0E, 4 rows
    {0x0E0600A0, kPublic, 0},
    {0x0E080020, kPublic, 0},
    {0x0E080026, kPublic, 0},
    {0x0E08002A, kPublic, kNoGraphics},
    // group 0x10, 4 rows
    {0x100600A0, kPublic, 0},
    {0x10070002, kPublic, 0},
    {0x10080003, kPublic, 0},
    {0x10080004, kPublic, 0},
    // group 0x11, 2 rows
    {0x110600A0, kPublic, 0},
    {0x11060007, kPublic, 0},
    // group 0x13, 2 rows
    {0x13060040, kPublic, 0},
    {0x13060044, kPublic, 0},
};
// Follows the table by itself, so the literal 140 in the catalogue test is what catches a row lost
// or added by accident. The group counts add up to it: 6 + 56 + 28 + 13 + 3 + 22 + 4 + 4 + 2 + 2.
constexpr size_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);

}  // namespace catalogue_rows

#endif
