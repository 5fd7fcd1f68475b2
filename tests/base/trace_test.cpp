// The trace formatter, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "base/trace.h"

namespace {

// Compares formatted trace lines with exact expected text: a table covers the conversions, and
// separate tests cover the shared buffer, the length limit and null arguments. Arguments travel as
// pointer-sized integers, so the table passes a string as its address. Results point into one
// buffer, so a test must look at a line before it formats the next.
struct FormatCase {
    const char *format;
    uintptr_t a0, a1;
    const char *expected;
};

const char kName[] = "C_ITEM";

// A zero-padded width counts digits only: -42 with %05d becomes a minus and five digits. Without a
// leading zero only one width digit is understood, so %10d prints just d. An unknown conversion
// prints nothing and uses no argument, which is why %q%d with 9 gives 9. %d takes 32 bits, so
// 0x80000000 is negative even where uintptr_t is wider.
const FormatCase kCases[] = {
    {"%08X", 0x70005, 0, "00070005"},
    {"%X", 0, 0, "0"},
    {"%d", uintptr_t(-5), 0, "-5"},
    {"%5d", 42, 0, "   42"},
    {"to initialize item %08X\n", 0x0B070061, 0, "to initialize item 0B070061\r\n"},
    {"%08X", 0x0006000C, 0, "0006000C"},
    {"%08X", 0x80000001, 0, "80000001"},
    {"%x", 255, 0, "FF"},
    {"%2X", 0x30D0012, 0, "30D0012"},
    {"%3d", 7, 0, "  7"},
    {"%03d", 7, 0, "007"},
    {"%d", 0x80000000, 0, "-2147483648"},
    {"%05d", uintptr_t(-42), 0, "-00042"},
    {"%5d", uintptr_t(-42), 0, "-   42"},
    {"%008X", 0x1F, 0, "0000001F"},
    {"%u", 0xFFFFFFFF, 0, "4294967295"},
    {"%d", 0x7FFFFFFF, 0, "2147483647"},
    {"a\r\nb", 0, 0, "a\r\nb"},
    {"\n\n", 0, 0, "\r\n\r\n"},
    {"tab\there", 0, 0, "tab\there"},
    {"100%%", 0, 0, "100%"},
    {"%q", 0, 0, ""},
    {"%q%d", 9, 0, "9"},
    {"%lu", 7, 0, "u"},
    {"%10d", 5, 0, "d"},
    {"abc%", 0, 0, "abc"},
    {"abc%08", 0, 0, "abc"},
    {"%c%c", 'O', 'K', "OK"},
    {"%c", 0x141, 0, "A"},
    {"%s::%s", uintptr_t(kName), uintptr_t("GetItem"), "C_ITEM::GetItem"},
    {"[%5s]", uintptr_t("ab"), 0, "[ab]"},
    {"%x|%d", 0xAB, 1, "AB|1"},
    {"Reg50 = 0x%x.\n", 0x2, 0, "Reg50 = 0x2.\r\n"},
};

TEST(TraceFormat, FormatsEveryConversion) {
    for (const FormatCase &c : kCases)
        EXPECT_EQ(std::string(TraceFormat(c.format, c.a0, c.a1)), c.expected)
            << "format \"" << c.format << "\"";
}

TEST(TraceFormat, NullFormatAnswersNullAndKeepsTheBuffer) {
    const char *line = TraceFormat("kept %d", 1);
    // The earlier line must survive this call, so the answer cannot be written into the shared
    // buffer.
    EXPECT_STREQ(TraceFormat(nullptr), "Null");
    EXPECT_STREQ(line, "kept 1");
}

TEST(TraceFormat, EveryCallReusesOneBuffer) {
    const char *first = TraceFormat("a");
    const char *second = TraceFormat("b");
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "b");
}

TEST(TraceFormat, LongLinesAreCutAt127Characters) {
    const std::string longText(300, 'x');
    const char *line = TraceFormat(longText.c_str());
    EXPECT_EQ(std::strlen(line), 127u);

    // Padding and line ends stop at the same place.
    line = TraceFormat("%0999999999d", 5);
    EXPECT_EQ(std::string(line), std::string(127, '0'));
    // The first line end puts its carriage return at position 127, and its line feed no longer
    // fits.
    line = TraceFormat((std::string(126, 'y') + "\n\n").c_str());
    EXPECT_EQ(std::string(line), std::string(126, 'y') + "\r");

    // A string argument too long for the line.
    line = TraceFormat("%s%s", longText.c_str(), "tail");
    EXPECT_EQ(std::string(line), std::string(127, 'x'));
}

TEST(TraceFormat, NullStringArgumentWritesNothing) {
    EXPECT_STREQ(TraceFormat("[%s]", static_cast<const char *>(nullptr)), "[]");
}

}  // namespace
