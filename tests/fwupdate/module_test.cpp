// The update module as the flashing tool sees it: loaded with dlopen, reached only
// through its exports.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "support/fresh_board.h"
#include "vboard/board.h"

using vboard::Board;
using vboard::Json;

namespace {

// The std::string wrapper makes the joins string concatenation, since the build's macros are plain
// literals. The path later goes to a shell inside single quotes, so it must not contain one.
const std::string kLibrary = std::string(BUILD_LIB_DIR) + "/" + TANSY_LIBRARY;
constexpr uint32_t kCallerRefused = 0x80000022;

using VersionFn = uint32_t (*)(void);
using ImageFn = uint32_t (*)(uint8_t *, void *, uint32_t);
using ReadFn = uint32_t (*)(uint8_t *, uint32_t *);
using PreCheckFn = uint32_t (*)(uint32_t, uint32_t *);

// Captures standard output only and drops the command's exit status. A failed popen gives an empty
// string, the same as a command that printed nothing, so a caller that looks for the absence of
// text must first prove there was output.
std::string run(const std::string &command) {
    std::string out;
    FILE *p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char line[512];
    while (std::fgets(line, sizeof line, p)) out += line;
    ::pclose(p);
    return out;
}

// Each test gets its own dlopen of the module on a freshly prepared board, and drops that handle
// at the end. Tests write straight into the module's exported data, so they must not lean on
// values left by a neighbour.
class Module : public ::testing::Test {
protected:
    void SetUp() override {
        // The board is prepared before the load, so whatever the load itself does to it stays
        // visible to LoadingTouchesNoHardware.
        testsupport::Fresh();
        // RTLD_NOW makes an unresolved function fail here and not at its first call. RTLD_LOCAL
        // keeps the exports out of global lookup, so dlsym on this handle is the way to reach
        // them.
        module_ = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << ::dlerror();
    }
    void TearDown() override {
        // A failed ASSERT in SetUp skips the test body, but TearDown still runs, so the handle can
        // be null here.
        if (module_) ::dlclose(module_);
    }
    template <typename T>
    T *data(const char *name) {
        // The pointer refers to the module's live data: a write through it is what the module
        // reads next. It is null for an unknown name and dangles once the module is unloaded.
        return static_cast<T *>(::dlsym(module_, name));
    }
    template <typename F>
    F fn(const char *name) {
        return reinterpret_cast<F>(::dlsym(module_, name));
    }
    uint32_t &caller_id() { return *data<uint32_t>("ZEPH_caller_id"); }
    char *message() { return data<char>("ZEPH_message"); }
    void *module_ = nullptr;
};

// What the dynamic symbol table of the file offers: name -> (type letter, size).
std::map<std::string, std::pair<char, unsigned long>> dynamic_exports() {
    std::map<std::string, std::pair<char, unsigned long>> out;
    // -D reads the dynamic table, --defined-only leaves out imports, and -S adds the sizes, which
    // nm prints in hexadecimal: 18 for the 24 bytes of ZEPH_mb.
    const std::string text = run("nm -D --defined-only -S '" + kLibrary + "'");
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        // A last line without a newline gives npos. Adding 1 to that would wrap to 0 and start the
        // text over, so the end is set explicitly.
        start = end == std::string::npos ? text.size() : end + 1;
        char address[32], size[32], type = 0, name[256];
        if (std::sscanf(line.c_str(), "%31s %31s %c %255s", address, size, &type, name) == 4)
            out[name] = {type, std::stoul(size, nullptr, 16)};
        else if (std::sscanf(line.c_str(), "%31s %c %255s", address, &type, name) == 3)
            out[name] = {type, 0};
    }
    return out;
}

TEST(ModuleFile, ExportsExactlyTheFiveFunctionsAndSeventeenDataItems) {
    struct Export {
        const char *name;
        bool function;
        unsigned long size;  // data items only
    };
    const Export expected[] = {
        {"ZEPH_check_bios_sw_version", true, 0},
        {"ZEPH_check_bios_image", true, 0},
        {"ZEPH_update_bios_firmware", true, 0},
        {"ZEPH_get_bios_image", true, 0},
        {"ZEPH_platform_specific_update_pre_check", true, 0},
        {"ZEPH_mb", false, 24},
        {"ZEPH_customer", false, 8},
        {"ZEPH_major_version", false, 4},
        {"ZEPH_minor_version", false, 4},
        {"ZEPH_hardware_compatible_version", false, 4},
        {"ZEPH_date", false, 12},
        {"ZEPH_flash_size", false, 4},
        {"ZEPH_caller_id", false, 4},
        {"ZEPH_Model_String", false, 24},
        {"ZEPH_systemflag", false, 4},
        {"ZEPH_pmbase", false, 4},
        {"ZEPH_A_S5_Pkg", false, 4},
        {"ZEPH_logo", false, 4},
        {"ZEPH_product", false, 1},
        {"ZEPH_boot_block_version", false, 4},
        {"ZEPH_block_count", false, 4},
        {"ZEPH_message", false, 128},
    };
    const auto exports = dynamic_exports();
    std::set<std::string> names;
    for (const auto &e : exports) names.insert(e.first);
    std::set<std::string> wanted;
    for (const Export &e : expected) wanted.insert(e.name);
    // Comparing whole sets catches an extra export as well as a missing one. The failure isn't
    // fatal, so the kinds and sizes below are still checked.
    EXPECT_EQ(names, wanted);
    for (const Export &e : expected) {
        auto it = exports.find(e.name);
        // A missing name has already failed the set comparison.
        if (it == exports.end()) continue;
        if (e.function) {
            EXPECT_EQ(it->second.first, 'T') << e.name;
        } else {
            // Writable data is D when it has initial contents and B when it starts as zeros;
            // either will do. Read-only data would show as R and fail.
            EXPECT_TRUE(it->second.first == 'D' || it->second.first == 'B') << e.name;
            EXPECT_EQ(it->second.second, e.size) << e.name;
        }
    }
}

TEST(ModuleFile, CarriesNoLoadTimeCode) {
    const std::string dynamic = run("readelf -dW '" + kLibrary + "'");
    // Without this, a readelf that failed to run would give empty text and pass the absence checks
    // below.
    ASSERT_NE(dynamic.find("NEEDED"), std::string::npos) << "readelf output: " << dynamic;
    // The parentheses keep the tags apart: "(INIT)" does not match inside "(INIT_ARRAY)".
    for (const char *tag : {"(INIT)", "(INIT_ARRAY)", "(PREINIT_ARRAY)", "(FINI)", "(FINI_ARRAY)"})
        EXPECT_EQ(dynamic.find(tag), std::string::npos) << tag << " present";
    EXPECT_EQ(dynamic.find("RPATH"), std::string::npos);
}

TEST_F(Module, LoadingTouchesNoHardware) {
    Board &b = Board::get();
    EXPECT_TRUE(b.ports.log().empty());
    EXPECT_TRUE(b.memory.map_log().empty());
    EXPECT_TRUE(b.memory.alloc_log().empty());
    EXPECT_TRUE(b.smi.log().empty());
}

TEST_F(Module, IdentityBlockHasItsInitialValues) {
    const struct {
        const char *name;
        const char *text;
        size_t width;
    } texts[] = {
        {"ZEPH_mb", "NOVA-RIDGE-X900Q-R-K2", 24},
        {"ZEPH_customer", "ORVA", 8},
        {"ZEPH_major_version", "90", 4},
        {"ZEPH_minor_version", "34", 4},
        {"ZEPH_date", "10/12/2023", 12},
        {"ZEPH_Model_String", "NOVA RIDGE X900Q-R K2", 24},
        {"ZEPH_message", "", 128},
    };
    for (const auto &t : texts) {
        const char *field = data<char>(t.name);
        ASSERT_NE(field, nullptr) << t.name;
        std::string padded(t.text);
        padded.resize(t.width, '\0');  // the rest of the field is zero
        // Built with an explicit length, the string doesn't stop at the first zero, so stray bytes
        // after the text fail too. "ORVA" is compared as 4 letters and 4 zeros.
        EXPECT_EQ(std::string(field, t.width), padded) << t.name;
    }
    const struct {
        const char *name;
        uint32_t value;
    } words[] = {
        {"ZEPH_hardware_compatible_version", 1},
        {"ZEPH_flash_size", 0x01000000},
        {"ZEPH_caller_id", 0xFFFFFFFF},
        {"ZEPH_systemflag", 6},
        {"ZEPH_pmbase", 0x1800},
        {"ZEPH_A_S5_Pkg", 7},
        {"ZEPH_logo", 1},
        {"ZEPH_boot_block_version", 0},
        {"ZEPH_block_count", 0},
    };
    for (const auto &w : words) {
        const uint32_t *p = data<uint32_t>(w.name);
        ASSERT_NE(p, nullptr) << w.name;
        EXPECT_EQ(*p, w.value) << w.name;
    }
    // This item is one byte wide, so it can't join the table above: a 32-bit read would take in
    // its neighbours.
    ASSERT_NE(data<uint8_t>("ZEPH_product"), nullptr);
    EXPECT_EQ(*data<uint8_t>("ZEPH_product"), 0);
}

TEST_F(Module, SoftwareVersionIsFourAndTouchesNothing) {
    auto version = fn<VersionFn>("ZEPH_check_bios_sw_version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 4u);
    EXPECT_EQ(version(), 4u);
    EXPECT_TRUE(Board::get().ports.log().empty());
    EXPECT_TRUE(Board::get().memory.map_log().empty());
}

TEST_F(Module, FreshModuleRefusesTheCheckAndLeavesTheMessageEmpty) {
    auto check = fn<ImageFn>("ZEPH_check_bios_image");
    ASSERT_NE(check, nullptr);
    *data<uint32_t>("ZEPH_block_count") = 55;
    // 0x1000 bytes ahead of the ROM image plus the 16 MiB (0x1000000) image.
    std::vector<uint8_t> capsule(0x1001000, 0);
    EXPECT_EQ(check(capsule.data(), nullptr, 0), kCallerRefused);
    // The 55 planted above shows that the zero was written by the check, even though it then
    // refused the caller.
    EXPECT_EQ(*data<uint32_t>("ZEPH_block_count"), 0u) << "the check resets the count first";
    EXPECT_EQ(std::string(message(), 128), std::string(128, '\0'));
    EXPECT_TRUE(Board::get().smi.log().empty());
    EXPECT_EQ(Board::get().memory.live_mappings(), 0u);
}

TEST_F(Module, CheckAdmitsCallersByTheirLowSixteenBits) {
    auto check = fn<ImageFn>("ZEPH_check_bios_image");
    ASSERT_NE(check, nullptr);
    // The last three rows test the masking: 0x7FFF0155 passes as 0x0155, while 0x00010201 is
    // refused as 0x0201. Admission isn't a plain range either, as 0x0200 and 0x0202 pass but
    // 0x0201 between them doesn't.
    const struct {
        uint32_t id;
        bool admitted;
    } cases[] = {
        {0x0155, true},  {0x0201, false}, {0x0101, true},  {0x0100, true},
        {0x01FF, true},  {0x0200, true},  {0x0202, true},  {0x2101, true},
        {0x0300, true},  {0x0301, false}, {0x0000, false}, {0x2100, false},
        {0x7FFF0155, true}, {0x00010201, false}, {0xFFFFFFFF, false},
    };
    std::vector<uint8_t> capsule(0x1001000, 0);
    for (const auto &c : cases) {
        // Planted anew each round, because an admitted call may replace the text.
        std::strcpy(message(), "previous text");
        caller_id() = c.id;
        const uint32_t result = check(capsule.data(), nullptr, 0);
        if (c.admitted)
            EXPECT_NE(result, kCallerRefused) << std::hex << c.id;
        else
            EXPECT_EQ(result, kCallerRefused) << std::hex << c.id;
        if (!c.admitted) EXPECT_STREQ(message(), "previous text") << std::hex << c.id;
    }
    // What stays is the module's life-long secure-flash discovery: the FADT copy, the
    // DSDT header and table, the "WXTB" descriptor and its four secure-flash buffers.
    EXPECT_EQ(Board::get().memory.live_mappings(), 8u);
    // Nine of the fifteen calls are admitted, yet one allocation and 1 + 2 + 1 + 4 = 8 mappings
    // remain, so the totals don't grow with each call.
    EXPECT_EQ(Board::get().memory.live_allocations(), 1u);
}

TEST_F(Module, PreCheckTypesOutsideOneToThreeAreUnknown) {
    auto precheck = fn<PreCheckFn>("ZEPH_platform_specific_update_pre_check");
    ASSERT_NE(precheck, nullptr);
    // 0 and 4 are the nearest values outside the range; 0xFFFFFFFF would slip through a signed
    // upper-bound comparison as -1.
    for (uint32_t type : {0u, 4u, 0xFFFFFFFFu}) {
        // A nonzero start shows that the module stores 0 even when it rejects the type.
        uint32_t result = 0x1234;
        EXPECT_EQ(precheck(type, &result), 0xFFFFFFFFu) << type;
        EXPECT_EQ(result, 0u) << type;
    }
    uint32_t result = 0x1234;
    EXPECT_EQ(precheck(2, &result), 0u);
    EXPECT_EQ(result, 1u);
}

TEST_F(Module, ImageReadRefusesASmallBufferAndKeepsTheCount) {
    auto read = fn<ReadFn>("ZEPH_get_bios_image");
    ASSERT_NE(read, nullptr);
    // One byte short of ZEPH_flash_size (0x01000000), the closest size that must be refused.
    std::vector<uint8_t> buffer(0x00FFFFFF);
    uint32_t size = 0x00FFFFFF;
    EXPECT_EQ(read(buffer.data(), &size), 0x80000021u);
    EXPECT_EQ(size, 0x00FFFFFFu);
    EXPECT_STREQ(message(), "Incorrect bios size in DMI.");
    EXPECT_EQ(read(buffer.data(), nullptr), 0x80000021u) << "no count: no read";
}

}  // namespace
