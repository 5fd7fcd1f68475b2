// Every entry point under every fault switch of the board: each registered item's
// info, get and set callbacks (whatever the registry received), and every function
// the update module exports. After each call: the answer is an allowed one, no mapping
// or allocation is live beyond the module's life-long ones, the Global Lock is not
// left held by the host side, and the flash holds its previous image. The table
// (entry point x fault -> answer) is printed.
//
// A new fault switch is one row of kFaults; new items come from the registry; a new
// update-module export needs one row of kTansyCalls (the test fails until it has one).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vboard/acpi_table_builder.h"
#include "vboard/board.h"
#include "vboard/firmware_lock_holder.h"
#include "vboard/flash_firmware.h"
#include "vboard/pm1.h"
#include "vboard/variable_store.h"

using vboard::Board;
using vboard::Json;

namespace {

// ---- The fault switches -------------------------------------------------------------

struct Fault {
    const char *name;
    const char *profile;               // merged over the default profile
    std::function<void(Board &)> arm;  // after the reset, before the module loads
    const char *pending;               // non-null: the board has no such switch yet
};

void unmappable(Board &b, uint64_t base, uint64_t size) { b.memory.set_unmappable(base, size); }

const Fault kFaults[] = {
    {"none", "{}", nullptr, nullptr},
    {"unmappable ACPI tables", "{}",
     [](Board &b) { unmappable(b, vboard::acpi_tables().rsdt, 0x20000); }, nullptr},
    {"unmappable BIOS area", "{}",
     [](Board &b) { unmappable(b, vboard::AcpiTables::kBiosArea, vboard::AcpiTables::kBiosAreaSize); },
     nullptr},
    {"unmappable mailbox", "{}",
     [](Board &b) { unmappable(b, vboard::variable_store().mailbox, 0x1000); }, nullptr},
    {"unmappable flash window", "{}",
     [](Board &b) { unmappable(b, vboard::FlashFirmware::kWindowBase, vboard::SpiFlash::kSize); },
     nullptr},
    {"failed allocation", "{}", [](Board &b) { b.memory.fail_allocations(-1); }, nullptr},
    {"lock never released", R"({"global_lock": {"holds": [{"from": 0}]}})", nullptr, nullptr},
    {"GBL_EN clear", R"({"pm1": {"enable": 0}})", nullptr, nullptr},
    {"flash will not erase", "{}",
     [](Board &) {
         for (uint32_t s = 0; s < vboard::SpiFlash::kSize / vboard::SpiFlash::kSectorSize; ++s)
             vboard::flash_firmware().chip.fail_erase(s);
     },
     nullptr},
    {"flash will not program", "{}",
     [](Board &) {
         for (uint32_t s = 0; s < vboard::SpiFlash::kSize / vboard::SpiFlash::kSectorSize; ++s)
             vboard::flash_firmware().chip.fail_program(s);
     },
     nullptr},
    {"no RAMB", R"({"variables": {"publish_mailbox": false}})", nullptr, nullptr},
    {"no WXTB", R"({"flash": {"wxtb": false}})", nullptr, nullptr},
    {"no table service", "{}", [](Board &b) { b.firmware_table_api = false; }, nullptr},
    // Rows to fill when the board grows the switch (and the code that meets it lands):
    {"no ANVM", "{}", nullptr, "the board publishes no ANVM yet"},
    {"silent SMBus device", "{}", nullptr, "no SMBus controller on the board yet"},
    {"SMBus never completes", "{}", nullptr, "no SMBus controller on the board yet"},
    {"busy overclocking mailbox", "{}", nullptr, "no overclocking mailbox on the board yet"},
    {"unhandled variable request", "{}", nullptr, "the variable store has no such switch yet"},
};

// ---- What is checked after every call -----------------------------------------------

struct Resources {
    size_t mappings, allocations;
};
Resources live(const Board &b) { return {b.memory.live_mappings(), b.memory.live_allocations()}; }

constexpr uint32_t kLockOwned = 2;

// The Global Lock is the firmware's or free, never left with the host.
bool lock_free_of_host(Board &b) {
    const uint32_t word = b.memory.read32(vboard::acpi_tables().global_lock_address());
    return !(word & kLockOwned) || vboard::firmware_lock().owns();
}

struct Checker {
    Resources life_long;
    std::vector<uint8_t> flash_before;

    void after(Board &b, const std::string &where) {
        const Resources now = live(b);
        EXPECT_LE(now.mappings, life_long.mappings) << where << ": a mapping outlives the call";
        EXPECT_LE(now.allocations, life_long.allocations) << where << ": an allocation outlives the call";
        EXPECT_TRUE(lock_free_of_host(b)) << where << ": the Global Lock is left held";
        // No update flow writes the flash yet: it must hold its previous image. (The
        // flows' documented partial states join here as allowed images.)
        EXPECT_TRUE(vboard::flash_firmware().chip.contents() == flash_before)
            << where << ": the flash changed";
    }
};

// ---- The table ----------------------------------------------------------------------

std::map<std::string, std::map<std::string, std::string>> g_table;  // entry -> fault -> answer
std::vector<std::string> g_entry_order;

void record(const std::string &entry, const std::string &fault, const std::string &answer) {
    if (!g_table.count(entry)) g_entry_order.push_back(entry);
    g_table[entry][fault] = answer;
}

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", v);
    return text;
}

void start_table() {
    g_table.clear();
    g_entry_order.clear();
}

void print_table(const char *title) {
    std::printf("\n%s: entry point x fault -> answer\n", title);
    std::printf("faults:");
    int column = 0;
    for (const Fault &f : kFaults)
        if (!f.pending) std::printf(" [%d] %s;", column++, f.name);
    std::printf("\npending rows (no switch yet):");
    for (const Fault &f : kFaults)
        if (f.pending) std::printf(" %s (%s);", f.name, f.pending);
    std::printf("\n");
    for (const std::string &entry : g_entry_order) {
        std::printf("%-44s", entry.c_str());
        for (const Fault &f : kFaults)
            if (!f.pending) std::printf(" %-9s", g_table[entry][f.name].c_str());
        std::printf("\n");
    }
    std::fflush(stdout);
}

// ---- Brindle: every registered item ---------------------------------------------------

#if defined(BRINDLE_LIBRARY)
// Item status codes a host may see: failed, or success / unsupported with the
// at-default flag or without it.
bool allowed_item_status(uint32_t s) {
    const uint32_t code = s & ~0x20u;
    return s == 0 || code == 1 || code == 2;
}

TEST(FaultMatrix, EveryRegisteredItemUnderEveryFault) {
    const std::string library = std::string(BUILD_LIB_DIR) + "/" + BRINDLE_LIBRARY;
    size_t items_seen = 0;
    start_table();
    for (const Fault &fault : kFaults) {
        if (fault.pending) continue;
        SCOPED_TRACE(fault.name);
        Board &b = Board::get();
        b.reset(Json::parse(fault.profile));
        if (fault.arm) fault.arm(b);
        void *module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        // What the module holds after its load is what it keeps for its life.
        Checker check{live(b), vboard::flash_firmware().chip.contents()};
        check.after(b, "load");
        items_seen = std::max(items_seen, b.registry.size());
        for (size_t i = 0; i < b.registry.size(); ++i) {
            uint32_t descriptor[10] = {};
            b.registry.info(i, descriptor);
            const std::string entry = "item " + hex(descriptor[0]);
            check.after(b, entry + " info");

            uint32_t status[8] = {};
            b.registry.get(i, status);
            check.after(b, entry + " get");
            EXPECT_TRUE(allowed_item_status(status[0]))
                << entry << " get answered " << hex(status[0]) << " under " << fault.name;
            std::string answer = hex(status[0]);

            uint32_t set[8] = {};
            std::memcpy(set, status, sizeof set);
            set[0] = 0xFFFFFFFF;
            b.registry.set(i, set);
            check.after(b, entry + " set");
            // A set leaves ITEM_NOT_SET only when the item does not answer sets.
            EXPECT_TRUE(allowed_item_status(set[0]) || set[0] == 0xFFFFFFFF)
                << entry << " set answered " << hex(set[0]) << " under " << fault.name;
            answer += "/" + hex(set[0]);
            record(entry, fault.name, answer);
        }
        dlclose(module);
    }
    EXPECT_GT(items_seen, 0u) << "the registry received items";
    print_table("Brindle items (get/set status)");
}
#endif

// ---- The update module: every export ---------------------------------------------------

struct TansyCall {
    const char *name;
    std::function<uint32_t(void *fn)> call;
    std::set<uint32_t> allowed;
};

using VersionFn = uint32_t (*)(void);
using ImageFn = uint32_t (*)(uint8_t *, void *, uint32_t);
using ReadFn = uint32_t (*)(uint8_t *, uint32_t *);
using PreCheckFn = uint32_t (*)(uint32_t, uint32_t *);

std::vector<uint8_t> &image_buffer() {
    static std::vector<uint8_t> image(0x01000000, 0xFF);
    return image;
}

constexpr uint32_t kOk = 0, kNotImplemented = 0x80000003, kDriver = 0x80000020,
                   kBufferTooSmall = 0x80000021, kCaller = 0x80000022, kCapsuleFormat = 0x80001000,
                   kSecureLoad = 0x80001001, kSecurity = 0x80001002, kUnknownType = 0xFFFFFFFF;
const std::set<uint32_t> kUpdateAnswers = {kOk,         kNotImplemented, kDriver,  kCaller,
                                           kCapsuleFormat, kSecureLoad,  kSecurity, 0x80000001,
                                           0x80000002, 0x80000004,      0x80000005, 0x80000009,
                                           0x80000010};

// One row per export; a call that takes arguments runs once per argument row.
const TansyCall kTansyCalls[] = {
    {"ZEPH_check_bios_sw_version", [](void *f) { return reinterpret_cast<VersionFn>(f)(); }, {4}},
    {"ZEPH_check_bios_image",
     [](void *f) { return reinterpret_cast<ImageFn>(f)(image_buffer().data(), nullptr, 0); },
     kUpdateAnswers},
    {"ZEPH_update_bios_firmware",
     [](void *f) { return reinterpret_cast<ImageFn>(f)(image_buffer().data(), nullptr, 0); },
     kUpdateAnswers},
    {"ZEPH_get_bios_image",
     [](void *f) {
         uint32_t size = uint32_t(image_buffer().size());
         return reinterpret_cast<ReadFn>(f)(image_buffer().data(), &size);
     },
     {kOk, kNotImplemented, kDriver, kBufferTooSmall}},
    {"ZEPH_platform_specific_update_pre_check",
     [](void *f) {
         uint32_t result = 0, worst = 0;
         for (uint32_t type = 0; type <= 4; ++type) worst |= reinterpret_cast<PreCheckFn>(f)(type, &result);
         return worst;
     },
     {kOk, kNotImplemented, kUnknownType, kNotImplemented | kUnknownType}},
};

// The module's exported functions, from its dynamic symbol table.
std::set<std::string> exported_functions(const std::string &library) {
    std::set<std::string> out;
    FILE *p = ::popen(("nm -D --defined-only '" + library + "'").c_str(), "r");
    if (!p) return out;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        char address[32], type = 0, name[256];
        if (std::sscanf(line, "%31s %c %255s", address, &type, name) == 3 && type == 'T') out.insert(name);
    }
    ::pclose(p);
    return out;
}

TEST(FaultMatrix, EveryUpdateModuleExportUnderEveryFault) {
    const std::string library = std::string(BUILD_LIB_DIR) + "/" + TANSY_LIBRARY;
    const std::set<std::string> exports = exported_functions(library);
    ASSERT_FALSE(exports.empty());
    std::set<std::string> covered;
    for (const TansyCall &c : kTansyCalls) covered.insert(c.name);
    for (const std::string &name : exports)
        EXPECT_EQ(covered.count(name), 1u) << name << " is exported but has no row in kTansyCalls";

    // The secure-flash state is kept for the module's life: the "WXTB" discovery (a FADT
    // buffer, its mapping and three table mappings) and four buffers with their mappings.
    const Resources kSecureFlashLifeLong{4 + 4, 1 + 4};
    start_table();
    for (const Fault &fault : kFaults) {
        if (fault.pending) continue;
        SCOPED_TRACE(fault.name);
        for (const TansyCall &c : kTansyCalls) {
            // Each export on a fresh load, so it meets the fault with nothing prepared.
            Board &b = Board::get();
            b.reset(Json::parse(fault.profile));
            if (fault.arm) fault.arm(b);
            void *module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(module, nullptr) << dlerror();
            *static_cast<uint32_t *>(dlsym(module, "ZEPH_caller_id")) = 0;  // an admitted caller
            const Resources at_load = live(b);
            Checker check{{at_load.mappings + kSecureFlashLifeLong.mappings,
                           at_load.allocations + kSecureFlashLifeLong.allocations},
                          vboard::flash_firmware().chip.contents()};
            void *fn = dlsym(module, c.name);
            ASSERT_NE(fn, nullptr) << c.name;
            const uint32_t answer = c.call(fn);
            check.after(b, c.name);
            EXPECT_EQ(c.allowed.count(answer), 1u)
                << c.name << " answered " << hex(answer) << " under " << fault.name;
            record(c.name, fault.name, hex(answer));
            dlclose(module);
        }
    }
    print_table("Update module exports (result)");
}

}  // namespace
