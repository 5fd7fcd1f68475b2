// Every entry point under every fault switch of the board: each registered item's
// info, get and set callbacks (whatever the registry received), and every function
// the update module exports. After each call: the answer is the one allowed for that
// entry under that fault, no mapping or allocation is live beyond the module's
// life-long ones, neither the Global Lock nor the SMBus semaphore is left held by the
// host side, and the flash holds its previous image or, after a run that began
// writing, differs from it only in blocks the run erased or wrote. The table (entry
// point x fault -> answer) is printed.
//
// Items: what a fault may change is said by its row's ItemScope, and which entries a
// fault reaches is learnt from the board's traffic: the entries that raise the
// variable mailbox's SMI, touch the overclocking mailbox MSR or start SMBus
// transactions with no fault armed, and the entries that ask for the Global Lock
// (they set its Pending bit while the firmware holds it). Every other entry answers
// exactly as it does with no fault.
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

#include "fwupdate/tansy.h"
#include "tools/common/capsule_signing.h"
#include "vboard/firmware/acpi_table_builder.h"
#include "vboard/board.h"
#include "vboard/firmware/firmware_lock_holder.h"
#include "vboard/firmware/flash_firmware.h"
#include "vboard/devices/pm1.h"
#include "vboard/devices/smbus_controller.h"
#include "vboard/firmware/variable_store.h"

using vboard::Board;
using vboard::Json;

namespace {

// ---- The fault switches -------------------------------------------------------------

// What a fault may change in an item's answer.
enum class ItemScope {
    Same,          // nothing: every entry answers as with no fault
    Lock,          // entries that ask for the Global Lock leave ITEM_NOT_SET
    Variables,     // mailbox reads give 0 and writes are lost: entries that use the
                   // variable mailbox answer their code with the at-default flag free,
                   // and items whose construction reads a 0 may stay unregistered
    LockVariables, // both (the ACPI tables name the mailbox and hold the FACS)
    OcMailbox,     // entries that use the overclocking mailbox may answer ITEM_FAILED
};

struct Fault {
    const char *name;
    const char *profile;               // merged over the default profile
    std::function<void(Board &)> arm;  // after the reset, before the module loads
    ItemScope items;
};

void unmappable(Board &b, uint64_t base, uint64_t size) { b.memory.set_unmappable(base, size); }

void every_sector(void (vboard::SpiFlash::*fail)(uint32_t, int)) {
    for (uint32_t s = 0; s < vboard::SpiFlash::kSize / vboard::SpiFlash::kSectorSize; ++s)
        (vboard::Board::get().flash().chip.*fail)(s, -1);
}

const Fault kFaults[] = {
    {"none", "{}", nullptr, ItemScope::Same},
    {"unmappable ACPI tables", "{}",
     [](Board &b) { unmappable(b, vboard::Board::get().acpi().rsdt, 0x20000); }, ItemScope::LockVariables},
    {"unmappable BIOS area", "{}",
     [](Board &b) { unmappable(b, vboard::AcpiTables::kBiosArea, vboard::AcpiTables::kBiosAreaSize); },
     ItemScope::Variables},
    {"unmappable mailbox", "{}",
     [](Board &b) { unmappable(b, vboard::Board::get().variables().mailbox, 0x1000); }, ItemScope::Variables},
    {"unmappable flash window", "{}",
     [](Board &b) { unmappable(b, vboard::FlashFirmware::kWindowBase, vboard::SpiFlash::kSize); },
     ItemScope::Same},
    {"failed allocation", "{}", [](Board &b) { b.memory.fail_allocations(-1); }, ItemScope::Same},
    {"lock never released", R"({"global_lock": {"holds": [{"from": 0}]}})", nullptr, ItemScope::Lock},
    {"GBL_EN clear", R"({"pm1": {"enable": 0}})", nullptr, ItemScope::Lock},
    {"flash will not erase", "{}", [](Board &) { every_sector(&vboard::SpiFlash::fail_erase); },
     ItemScope::Same},
    {"flash will not program", "{}", [](Board &) { every_sector(&vboard::SpiFlash::fail_program); },
     ItemScope::Same},
    {"no RAMB", R"({"variables": {"publish_mailbox": false}})", nullptr, ItemScope::Variables},
    {"no WXTB", R"({"flash": {"wxtb": false}})", nullptr, ItemScope::Same},
    {"no table service", "{}", [](Board &b) { b.firmware_table_api = false; }, ItemScope::Same},
    {"no ANVM", R"({"variable_service": {"anvm": false}})", nullptr, ItemScope::Same},
    // SMBus failures are invisible to the items: a failed read is a 0 value.
    {"silent SMBus device", R"({"vrm": {"present": false}, "rail_regulator": {"present": false}})",
     nullptr, ItemScope::Same},
    {"SMBus never completes", R"({"smbus": {"never_completes": true}})", nullptr, ItemScope::Same},
    {"SMBus semaphore held", R"({"smbus": {"firmware_holds_semaphore": true}})", nullptr,
     ItemScope::Same},
    {"busy overclocking mailbox", R"({"cpu": {"mailbox": {"stuck": true}}})", nullptr,
     ItemScope::OcMailbox},
    {"unhandled variable request",
     R"({"variables": {"handles_requests": false}, "variable_service": {"handles_requests": false}})",
     nullptr, ItemScope::Variables},
};

// ---- What is checked after every call -----------------------------------------------

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", v);
    return text;
}

struct Resources {
    size_t mappings, allocations;
};
Resources live(const Board &b) { return {b.memory.live_mappings(), b.memory.live_allocations()}; }

constexpr uint32_t kLockOwned = 2;

// The Global Lock is the firmware's or free, never left with the host.
bool lock_free_of_host(Board &b) {
    const uint32_t word = b.memory.read32(vboard::Board::get().acpi().global_lock_address());
    return !(word & kLockOwned) || vboard::Board::get().global_lock().owns();
}

// The SMBus in-use semaphore is free or the firmware's.
bool smbus_free_of_host() {
    return !vboard::Board::get().smbus().semaphore_taken() || vboard::Board::get().smbus().firmware_holds_semaphore();
}

// The 4 KiB blocks the firmware was asked to erase or write since `from`.
std::set<uint32_t> touched_blocks(size_t from) {
    std::set<uint32_t> out;
    const auto &requests = vboard::Board::get().flash().requests;
    for (size_t i = from; i < requests.size(); ++i) {
        const vboard::FlashRequest &r = requests[i];
        if (r.command != 0x22 && r.command != 0x23) continue;
        const uint32_t end = r.flash_offset + (r.length ? r.length : 1);
        for (uint32_t block = r.flash_offset / 0x1000; block * 0x1000 < end; ++block) out.insert(block);
    }
    return out;
}

struct Checker {
    Resources life_long;
    std::vector<uint8_t> flash_before;
    size_t requests_before = vboard::Board::get().flash().requests.size();

    void after(Board &b, const std::string &where) {
        const Resources now = live(b);
        EXPECT_LE(now.mappings, life_long.mappings) << where << ": a mapping outlives the call";
        EXPECT_LE(now.allocations, life_long.allocations) << where << ": an allocation outlives the call";
        EXPECT_TRUE(lock_free_of_host(b)) << where << ": the Global Lock is left held";
        EXPECT_TRUE(smbus_free_of_host()) << where << ": the SMBus semaphore is left held";
        // The previous image, or (once the run began erasing or writing) changes only
        // in the blocks it erased or wrote.
        const std::vector<uint8_t> &now_flash = vboard::Board::get().flash().chip.contents();
        ASSERT_EQ(now_flash.size(), flash_before.size());
        const std::set<uint32_t> touched = touched_blocks(requests_before);
        for (uint32_t block = 0; block * 0x1000u < now_flash.size(); ++block) {
            if (std::memcmp(&now_flash[block * 0x1000], &flash_before[block * 0x1000], 0x1000) == 0) continue;
            EXPECT_TRUE(touched.count(block))
                << where << ": flash block " << hex(block * 0x1000) << " changed without a request for it";
            if (!touched.count(block)) break;
        }
        flash_before = now_flash;
        requests_before = vboard::Board::get().flash().requests.size();
    }
};

// ---- The table ----------------------------------------------------------------------

std::map<std::string, std::map<std::string, std::string>> g_table;  // entry -> fault -> answer
std::vector<std::string> g_entry_order;

void record(const std::string &entry, const std::string &fault, const std::string &answer) {
    if (!g_table.count(entry)) g_entry_order.push_back(entry);
    g_table[entry][fault] = answer;
}

void start_table() {
    g_table.clear();
    g_entry_order.clear();
}

void print_table(const char *title) {
    std::printf("\n%s: entry point x fault -> answer\n", title);
    std::printf("faults:");
    int column = 0;
    for (const Fault &f : kFaults) std::printf(" [%d] %s;", column++, f.name);
    std::printf("\n%-40s", "");
    for (size_t i = 0; i < std::size(kFaults); ++i) std::printf(" %-9s", ("[" + std::to_string(i) + "]").c_str());
    std::printf("\n");
    for (const std::string &entry : g_entry_order) {
        std::printf("%-40s", entry.c_str());
        for (const Fault &f : kFaults) {
            const auto it = g_table[entry].find(f.name);
            std::printf(" %-9s", it == g_table[entry].end() ? "-" : it->second.c_str());
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

// ---- Brindle: every registered item ---------------------------------------------------

#if defined(BRINDLE_LIBRARY)
constexpr uint32_t kItemFailed = 0, kItemAtDefault = 0x20, kItemNotSet = 0xFFFFFFFF;

// What one entry (an item's get or set) did with no fault armed, and under the lock.
struct EntryTraits {
    uint32_t answer = kItemNotSet;
    bool variables = false, oc_mailbox = false, smbus = false, global_lock = false;
};
struct ItemTraits {
    EntryTraits get, set;
};

// Counts of the board's traffic that the entries are classed by.
struct Traffic {
    size_t variable_requests, oc_mailbox, smbus;
    static Traffic now(const Board &b) {
        size_t oc = 0;
        for (const vboard::MsrAccess &a : b.msrs.log()) oc += a.index == 0x150;
        return {vboard::Board::get().variables().requests.size(), oc, vboard::Board::get().smbus().log.size()};
    }
};

// One load of the module under `fault`, each registered item's info, get and set
// called in turn; `visit(id, kind, status, before, board)` sees each get and set.
template <class Visit>
void run_items(const std::string &library, const Fault &fault, Visit visit, size_t *items = nullptr) {
    Board &b = Board::get();
    b.reset(Json::parse(fault.profile));
    if (fault.arm) fault.arm(b);
    void *module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    // What the module holds after its load is what it keeps for its life.
    Checker check{live(b), vboard::Board::get().flash().chip.contents()};
    check.after(b, "load");
    if (items) *items = std::max(*items, b.registry.size());
    for (size_t i = 0; i < b.registry.size(); ++i) {
        uint32_t descriptor[10] = {};
        b.registry.info(i, descriptor);
        const uint32_t id = descriptor[0];
        check.after(b, "item " + hex(id) + " info");

        uint32_t status[8] = {};
        Traffic before = Traffic::now(b);
        b.registry.get(i, status);
        check.after(b, "item " + hex(id) + " get");
        visit(id, "get", status[0], before, b);

        uint32_t set[8] = {};
        std::memcpy(set, status, sizeof set);
        set[0] = kItemNotSet;
        before = Traffic::now(b);
        b.registry.set(i, set);
        check.after(b, "item " + hex(id) + " set");
        visit(id, "set", set[0], before, b);
    }
    dlclose(module);
}

EntryTraits &entry_of(ItemTraits &t, const std::string &kind) { return kind == "get" ? t.get : t.set; }

// The answers `fault` allows an entry with these traits.
bool allowed_item_answer(ItemScope scope, const EntryTraits &t, uint32_t answer) {
    const bool lock = scope == ItemScope::Lock || scope == ItemScope::LockVariables;
    const bool variables = scope == ItemScope::Variables || scope == ItemScope::LockVariables;
    if (lock && t.global_lock) return answer == kItemNotSet;
    if (variables && t.variables)
        return t.answer != kItemNotSet && (answer & ~kItemAtDefault) == (t.answer & ~kItemAtDefault);
    if (scope == ItemScope::OcMailbox && t.oc_mailbox) return answer == t.answer || answer == kItemFailed;
    return answer == t.answer;
}

TEST(FaultMatrix, EveryRegisteredItemUnderEveryFault) {
    const std::string library = std::string(BUILD_LIB_DIR) + "/" + BRINDLE_LIBRARY;

    // The entries' answers and traffic with no fault, and which ask for the lock: with
    // the firmware holding it, an entry that asks sets Pending.
    std::map<uint32_t, ItemTraits> traits;
    size_t items_seen = 0;
    run_items(library, kFaults[0], [&](uint32_t id, const std::string &kind, uint32_t answer,
                                       const Traffic &before, Board &b) {
        const Traffic after = Traffic::now(b);
        EntryTraits &t = entry_of(traits[id], kind);
        t.answer = answer;
        t.variables = after.variable_requests > before.variable_requests;
        t.oc_mailbox = after.oc_mailbox > before.oc_mailbox;
        t.smbus = after.smbus > before.smbus;
    }, &items_seen);
    ASSERT_GT(items_seen, 0u) << "the registry received items";
    const Fault &held = *std::find_if(std::begin(kFaults), std::end(kFaults),
                                      [](const Fault &f) { return f.items == ItemScope::Lock; });
    run_items(library, held, [&](uint32_t id, const std::string &kind, uint32_t, const Traffic &, Board &) {
        vboard::FirmwareLock &lock = vboard::Board::get().global_lock();
        entry_of(traits[id], kind).global_lock = vboard::FirmwareLock::LockWord::Pending::IsSet(lock.word());
        lock.set_word(vboard::FirmwareLock::LockWord::Owned::Make(1));
    });
    for (const auto &[id, t] : traits) {
        EXPECT_NE(t.get.answer, kItemNotSet) << "item " << hex(id) << " get answers nothing with no fault";
        EXPECT_NE(t.set.answer, kItemNotSet) << "item " << hex(id) << " set answers nothing with no fault";
    }

    start_table();
    for (const Fault &fault : kFaults) {
        SCOPED_TRACE(fault.name);
        std::map<uint32_t, std::string> answers;
        std::set<uint32_t> registered;
        run_items(library, fault, [&](uint32_t id, const std::string &kind, uint32_t answer, const Traffic &, Board &) {
            registered.insert(id);
            const auto found = traits.find(id);
            ASSERT_NE(found, traits.end()) << "item " << hex(id) << " is registered only under " << fault.name;
            EXPECT_TRUE(allowed_item_answer(fault.items, entry_of(found->second, kind), answer))
                << "item " << hex(id) << " " << kind << " answered " << hex(answer) << " under " << fault.name
                << " (with no fault: " << hex(entry_of(found->second, kind).answer) << ")";
            answers[id] += (kind == "set" ? "/" : "") + hex(answer);
        });
        // Only a constructor's read that fails (a variable mailbox that reads 0, an
        // overclocking mailbox that answers nothing) may keep an item from being
        // registered: the row's condition then finds the feature missing.
        const bool reads_fail = fault.items == ItemScope::Variables || fault.items == ItemScope::LockVariables ||
                                fault.items == ItemScope::OcMailbox;
        for (const auto &[id, t] : traits)
            if (!registered.count(id))
                EXPECT_TRUE(reads_fail) << "item " << hex(id) << " is not registered under " << fault.name;
        for (const auto &[id, t] : traits)
            if (answers.count(id)) record("item " + hex(id), fault.name, answers[id]);
    }
    print_table("Brindle items (get/set status; - not registered)");
}
#endif

// ---- The update module: every export ---------------------------------------------------

struct TansyCall {
    const char *name;    // the export
    const char *row;     // the row's label in the table
    std::function<uint32_t(void *fn)> call;
    uint32_t answer;                            // with no fault
    std::map<std::string, uint32_t> under;      // fault -> the answer it gives instead
};

using VersionFn = uint32_t (*)(void);
using ImageFn = uint32_t (*)(uint8_t *, void *, uint32_t);
using ReadFn = uint32_t (*)(uint8_t *, uint32_t *);
using PreCheckFn = uint32_t (*)(uint32_t, uint32_t *);

std::vector<uint8_t> &image_buffer() {
    static std::vector<uint8_t> image(0x01000000, 0xFF);
    return image;
}

// A capsule of the board's present firmware, and one with "FV_US_MR_ROM" changed (a
// byte in each of its blocks), which an update writes.
std::vector<uint8_t> &capsule_buffer() {
    static std::vector<uint8_t> capsule;
    return capsule;
}
uint8_t *same_capsule() {
    capsule_buffer() = tools::make_capsule(vboard::Board::get().flash().chip.contents());
    return capsule_buffer().data();
}
uint8_t *changed_capsule() {
    std::vector<uint8_t> rom = vboard::Board::get().flash().chip.contents();
    for (uint32_t block = 0; block < 0x10000; block += 0x1000) rom[0xCC0000 + block + 0x800] ^= 0xFF;
    capsule_buffer() = tools::make_capsule(rom);
    return capsule_buffer().data();
}

constexpr uint32_t kOk = 0, kNotFound = 0x80000010, kDriver = 0x80000020, kFlashWrite = 0x80000040,
                   kCapsuleFormat = 0x80001000, kUnknownType = 0xFFFFFFFF;
// Every flow reads the identity block through the flash window before anything else
// (so an unmappable window is "not found"), and a failed allocation leaves a service
// buffer missing.
const std::map<std::string, uint32_t> kFlowFaults = {
    {"unmappable flash window", kNotFound},
    {"failed allocation", kDriver},
};
// An update run that began writing and could not make its blocks match: the flash
// holds the blocks it erased or wrote, and the run says so.
std::map<std::string, uint32_t> with_flash_faults(std::map<std::string, uint32_t> m) {
    m["flash will not erase"] = kFlashWrite;
    m["flash will not program"] = kFlashWrite;
    return m;
}
// An admitted caller that writes the flash itself.
constexpr uint32_t kWritingCaller = 0x0100;

uint32_t pre_check(void *f, uint32_t type) {
    uint32_t result = 0;
    return reinterpret_cast<PreCheckFn>(f)(type, &result);
}

// One row per export and argument set.
const TansyCall kTansyCalls[] = {
    {"ZEPH_check_bios_sw_version", "check_bios_sw_version",
     [](void *f) { return reinterpret_cast<VersionFn>(f)(); }, 4, {}},
    {"ZEPH_check_bios_image", "check_bios_image (erased bytes)",
     [](void *f) { return reinterpret_cast<ImageFn>(f)(image_buffer().data(), nullptr, 0); },
     kCapsuleFormat, kFlowFaults},
    {"ZEPH_check_bios_image", "check_bios_image (same image)",
     [](void *f) { return reinterpret_cast<ImageFn>(f)(same_capsule(), nullptr, 0); }, kOk, kFlowFaults},
    {"ZEPH_update_bios_firmware", "update_bios_firmware (erased bytes)",
     [](void *f) { return reinterpret_cast<ImageFn>(f)(image_buffer().data(), nullptr, 0); },
     kCapsuleFormat, kFlowFaults},
    {"ZEPH_update_bios_firmware", "update_bios_firmware (changed)",
     [](void *f) { return reinterpret_cast<ImageFn>(f)(changed_capsule(), nullptr, 0); }, kOk,
     with_flash_faults(kFlowFaults)},
    // Only the record store is written, and it holds what the flash held.
    {"ZEPH_update_bios_firmware", "update_bios_firmware (partial)",
     [](void *f) { return reinterpret_cast<ImageFn>(f)(changed_capsule(), nullptr, FLAG_PARTIAL); }, kOk,
     kFlowFaults},
    {"ZEPH_get_bios_image", "get_bios_image",
     [](void *f) {
         uint32_t size = uint32_t(image_buffer().size());
         return reinterpret_cast<ReadFn>(f)(image_buffer().data(), &size);
     },
     kOk, kFlowFaults},
    {"ZEPH_platform_specific_update_pre_check", "pre_check 0", [](void *f) { return pre_check(f, 0); },
     kUnknownType, {}},
    // The ME version read opens the flash access first.
    {"ZEPH_platform_specific_update_pre_check", "pre_check 1", [](void *f) { return pre_check(f, 1); }, kOk,
     {{"unmappable flash window", kDriver}, {"failed allocation", kDriver}}},
    {"ZEPH_platform_specific_update_pre_check", "pre_check 2", [](void *f) { return pre_check(f, 2); }, kOk, {}},
    {"ZEPH_platform_specific_update_pre_check", "pre_check 3", [](void *f) { return pre_check(f, 3); }, kOk, {}},
    {"ZEPH_platform_specific_update_pre_check", "pre_check 4", [](void *f) { return pre_check(f, 4); },
     kUnknownType, {}},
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
        SCOPED_TRACE(fault.name);
        for (const TansyCall &c : kTansyCalls) {
            // Each export on a fresh load, so it meets the fault with nothing prepared.
            Board &b = Board::get();
            b.reset(Json::parse(fault.profile));
            if (fault.arm) fault.arm(b);
            void *module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(module, nullptr) << dlerror();
            *static_cast<uint32_t *>(dlsym(module, "ZEPH_caller_id")) = kWritingCaller;
            const Resources at_load = live(b);
            Checker check{{at_load.mappings + kSecureFlashLifeLong.mappings,
                           at_load.allocations + kSecureFlashLifeLong.allocations},
                          vboard::Board::get().flash().chip.contents()};
            void *fn = dlsym(module, c.name);
            ASSERT_NE(fn, nullptr) << c.name;
            const uint32_t answer = c.call(fn);
            check.after(b, c.row);
            const auto instead = c.under.find(fault.name);
            const uint32_t expected = instead == c.under.end() ? c.answer : instead->second;
            EXPECT_EQ(answer, expected) << c.row << " answered " << hex(answer) << " under " << fault.name;
            record(c.row, fault.name, hex(answer));
            dlclose(module);
        }
    }
    print_table("Update module exports (result)");
}

}  // namespace
