// Every entry point under every fault switch of the board: each registered item's
// info, get and set callbacks (whatever the registry received), and every function
// the update module exports. After each call: the answer and every word and byte the
// entry hands back are the ones allowed for that entry under that fault (the no-fault
// run's, or the specified failure value); exactly the mappings and allocations the
// module is specified to keep are live (what Brindle holds after its load; the update
// module's secure-flash state, block by block); neither the Global Lock nor the SMBus
// semaphore is left held by the host side; the flash holds its previous image or, after
// a run that began writing, differs from it only in blocks the run erased or wrote, and
// after an update that answers 0 it holds the capsule's image in every area the run
// writes (outside the carry-over regions). The table (entry point x fault -> answer)
// is printed with each fault's item scope.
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

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fwupdate/tansy.h"
#include "module_resources.h"
#include "tools/common/capsule_signing.h"
#include "update_regions.h"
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
                   // a get's value is what a 0 read gives (0), a save reaches no store,
                   // and items whose construction reads a 0 may stay unregistered
    LockVariables, // both (the ACPI tables name the mailbox and hold the FACS)
    OcMailbox,     // entries that use the overclocking mailbox may answer ITEM_FAILED
    Smbus,         // SMBus transactions fail: entries that start them answer their code,
                   // with the values a failed read (a 0) gives
};

// The fault whose answers are the specified failure values of a scope: under it the
// failure is exactly what the scope says (the lock never comes, the mailbox is there
// but reads 0, the devices answer nothing); the scope's other faults must answer the
// same, word for word.
constexpr const char *kLockReference = "lock never released";
constexpr const char *kVariablesReference = "unhandled variable request";
constexpr const char *kSmbusReference = "silent SMBus device";

const char *scope_name(ItemScope s) {
    static const char *const kNames[] = {"Same", "Lock", "Variables", "LockVariables", "OcMailbox", "Smbus"};
    return kNames[static_cast<int>(s)];
}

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
    // SMBus failures are invisible to the items' status: a failed read is a 0 value.
    {"silent SMBus device", R"({"vrm": {"present": false}, "rail_regulator": {"present": false}})",
     nullptr, ItemScope::Smbus},
    {"SMBus never completes", R"({"smbus": {"never_completes": true}})", nullptr, ItemScope::Smbus},
    {"SMBus semaphore held", R"({"smbus": {"firmware_holds_semaphore": true}})", nullptr,
     ItemScope::Smbus},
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

using fuzz::LiveResources;
LiveResources live(const Board &b) { return fuzz::live_resources(b.memory); }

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

// What may be live after a call beyond what was live at the module's load.
enum class Keeps {
    Nothing,      // exactly what was live at the load
    SecureFlash,  // and a state of the update module's secure-flash set-up
};

struct Checker {
    LiveResources at_load;
    Keeps keeps;
    std::vector<uint8_t> flash_before;
    size_t requests_before = vboard::Board::get().flash().requests.size();

    void after(Board &b, const std::string &where) {
        const LiveResources extra = fuzz::beyond(live(b), at_load);
        const size_t loaded = at_load.mappings.size() + at_load.allocations.size();
        EXPECT_EQ(b.memory.live_mappings() + b.memory.live_allocations(),
                  loaded + extra.mappings.size() + extra.allocations.size())
            << where << ": a block live at the load was given back or doubled";
        if (keeps == Keeps::Nothing)
            EXPECT_TRUE(extra.mappings.empty() && extra.allocations.empty())
                << where << ": left live beyond the load:" << fuzz::describe(extra);
        else
            EXPECT_EQ(fuzz::beyond_secure_flash_state(extra, b.memory), "") << where;
        EXPECT_TRUE(lock_free_of_host(b)) << where << ": the Global Lock is left held";
        EXPECT_TRUE(smbus_free_of_host()) << where << ": the SMBus semaphore is left held";
        // The previous image, or (once the run began erasing or writing) changes only
        // in the blocks it erased or wrote.
        const std::vector<uint8_t> &now_flash = vboard::Board::get().flash().chip.contents();
        ASSERT_EQ(now_flash.size(), flash_before.size());
        const std::set<uint32_t> touched = touched_blocks(requests_before);
        bool changed = false;
        for (uint32_t block = 0; block * 0x1000u < now_flash.size(); ++block) {
            if (std::memcmp(&now_flash[block * 0x1000], &flash_before[block * 0x1000], 0x1000) == 0) continue;
            changed = true;
            EXPECT_TRUE(touched.count(block))
                << where << ": flash block " << hex(block * 0x1000) << " changed without a request for it";
            if (!touched.count(block)) break;
        }
        // (An unchanged flash is not copied again: 32 MiB at every step.)
        if (changed) flash_before = now_flash;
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
    std::printf("faults (item scope):");
    int column = 0;
    for (const Fault &f : kFaults) std::printf(" [%d] %s (%s);", column++, f.name, scope_name(f.items));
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

constexpr uint32_t kOperationSave = 1;
// The ItemStatus words the checks name.
constexpr size_t kStatusWord = 0, kValueWord = 2, kOperationWord = 3;

// One call of an entry: the status words handed in and back, and whether a save reached
// the variable store (a field write the firmware carried out).
struct Call {
    std::array<uint32_t, 8> sent{}, got{};
    bool stored = false;
};

// What one entry (an item's get or set) did with no fault armed, and under the lock.
struct EntryTraits {
    uint32_t answer = kItemNotSet;
    Call call;
    bool variables = false, oc_mailbox = false, smbus = false, global_lock = false;
    // The value follows the board's clock (a sensor reading), which a fault's
    // busy-waits move: it is not compared.
    bool follows_clock = false;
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

bool stored_since(const Traffic &before) {
    const auto &requests = vboard::Board::get().variables().requests;
    for (size_t i = before.variable_requests; i < requests.size(); ++i)
        if (requests[i].command == vboard::VariableStore::kWriteField &&
            requests[i].outcome == vboard::MailboxRequest::Done)
            return true;
    return false;
}

// One load of the module under `fault`, each registered item's info, get and set (a
// save of the value the get gave) called in turn; `visit(id, kind, call, before,
// board)` sees each get and set.
template <class Visit>
void run_items(const std::string &library, const Fault &fault, Visit visit, size_t *items = nullptr,
               const std::map<uint32_t, ItemTraits> *sets_from = nullptr, uint32_t clock_ahead = 0) {
    Board &b = Board::get();
    b.reset(Json::parse(fault.profile));
    if (clock_ahead) b.clock.sleep(clock_ahead);
    if (fault.arm) fault.arm(b);
    void *module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    // What the module holds after its load is what it keeps for its life.
    Checker check{live(b), Keeps::Nothing, vboard::Board::get().flash().chip.contents()};
    check.after(b, "load");
    if (items) *items = std::max(*items, b.registry.size());
    for (size_t i = 0; i < b.registry.size(); ++i) {
        uint32_t descriptor[10] = {};
        b.registry.info(i, descriptor);
        const uint32_t id = descriptor[0];
        check.after(b, "item " + hex(id) + " info");

        Call get;
        Traffic before = Traffic::now(b);
        get.got = get.sent;
        b.registry.get(i, get.got.data());
        get.stored = stored_since(before);
        check.after(b, "item " + hex(id) + " get");
        visit(id, "get", get, before, b);

        // The set saves what the get gave, or under a fault what it gave with none, so
        // every fault meets the same request.
        Call set;
        set.sent = get.got;
        if (sets_from && sets_from->count(id)) set.sent = sets_from->at(id).set.call.sent;
        set.sent[kStatusWord] = kItemNotSet;
        set.sent[kOperationWord] = kOperationSave;
        set.got = set.sent;
        before = Traffic::now(b);
        b.registry.set(i, set.got.data());
        set.stored = stored_since(before);
        check.after(b, "item " + hex(id) + " set");
        visit(id, "set", set, before, b);
    }
    dlclose(module);
}

EntryTraits &entry_of(ItemTraits &t, const std::string &kind) { return kind == "get" ? t.get : t.set; }

std::string words(const std::array<uint32_t, 8> &w) {
    std::string out;
    for (uint32_t v : w) out += " " + hex(v);
    return out;
}

// The words compared: all of them, but the value of a reading that follows the clock.
std::array<uint32_t, 8> compared(const EntryTraits &t, std::array<uint32_t, 8> w) {
    if (t.follows_clock) w[kValueWord] = 0;
    return w;
}

// An entry's calls under one fault, by item and kind.
using FaultCalls = std::map<uint32_t, std::map<std::string, Call>>;

// Empty when a scope's reference fault may give this call: the code the entry gives
// with no fault (at-default free), the record's length and data words untouched;
// a refused lock leaves the status unset.
std::string reference_call_differs(const EntryTraits &t, const Call &c, bool lock_refused) {
    for (size_t w = kOperationWord; w < 8; ++w)
        if (c.got[w] != c.sent[w] && !(w == kOperationWord && c.got[w] == t.call.got[w]))
            return "words" + words(c.got) + " changed the record's word " + std::to_string(w);
    if (lock_refused) return c.got[kStatusWord] == kItemNotSet ? "" : "answer " + hex(c.got[kStatusWord]) + " though the lock was refused";
    if ((c.got[kStatusWord] & ~kItemAtDefault) != (t.answer & ~kItemAtDefault))
        return "answer " + hex(c.got[kStatusWord]) + ", with no fault " + hex(t.answer);
    return "";
}

// Empty when `fault` allows this call of an entry with these traits, else why not:
// an entry the fault reaches answers as under its scope's reference fault, every other
// one as with no fault, word for word (and a save reaches the store as it did).
std::string item_call_differs(const Fault &fault, const EntryTraits &t, const Call &c,
                              const std::map<std::string, const Call *> &reference) {
    const ItemScope scope = fault.items;
    const bool lock = (scope == ItemScope::Lock || scope == ItemScope::LockVariables) && t.global_lock;
    const bool variables = (scope == ItemScope::Variables || scope == ItemScope::LockVariables) && t.variables;
    // A failed SMBus read folds into the value where it fails (no transaction, or one
    // that reads 0): the reached entries' values are not compared.
    if (scope == ItemScope::Smbus && t.smbus) {
        EntryTraits free_value = t;
        free_value.follows_clock = true;
        return compared(free_value, c.got) == compared(free_value, t.call.got)
                   ? ""
                   : "words" + words(c.got) + ", with no fault" + words(t.call.got);
    }
    // Both faults at once (the tables that name the mailbox hold the FACS): the rule.
    if (scope == ItemScope::LockVariables && (lock || variables)) return reference_call_differs(t, c, lock);
    const char *ref = lock ? kLockReference : variables ? kVariablesReference : nullptr;
    if (ref) {
        if (fault.name == std::string(ref)) return reference_call_differs(t, c, lock);
        const auto it = reference.find(ref);
        if (it == reference.end() || !it->second) return std::string("no answer under ") + ref + " to compare with";
        return compared(t, c.got) == compared(t, it->second->got)
                   ? ""
                   : "words" + words(c.got) + ", under " + ref + words(it->second->got);
    }
    if (scope == ItemScope::OcMailbox && t.oc_mailbox && c.got[kStatusWord] == kItemFailed) return "";
    // A value read while the module loaded (a cached variable) is a 0 read's under
    // the variable faults, as under their reference fault.
    if ((scope == ItemScope::Variables || scope == ItemScope::LockVariables) && c.got != t.call.got) {
        const auto it = reference.find(kVariablesReference);
        const bool as_reference = it != reference.end() && it->second &&
                                  (fault.name == std::string(kVariablesReference) || c.got == it->second->got);
        if (as_reference && (c.got[kStatusWord] & ~kItemAtDefault) == (t.answer & ~kItemAtDefault)) return "";
    }
    if (compared(t, c.got) != compared(t, t.call.got)) return "words" + words(c.got) + ", with no fault" + words(t.call.got);
    if (t.call.stored && !c.stored) return "a save that reached no store";
    return "";
}

TEST(FaultMatrix, EveryRegisteredItemUnderEveryFault) {
    const std::string library = std::string(BUILD_LIB_DIR) + "/" + BRINDLE_LIBRARY;

    // The entries' answers and traffic with no fault, and which ask for the lock: with
    // the firmware holding it, an entry that asks sets Pending.
    std::map<uint32_t, ItemTraits> traits;
    size_t items_seen = 0;
    run_items(library, kFaults[0], [&](uint32_t id, const std::string &kind, const Call &call,
                                       const Traffic &before, Board &b) {
        const Traffic after = Traffic::now(b);
        EntryTraits &t = entry_of(traits[id], kind);
        t.answer = call.got[0];
        t.call = call;
        t.variables = after.variable_requests > before.variable_requests;
        t.oc_mailbox = after.oc_mailbox > before.oc_mailbox;
        t.smbus = after.smbus > before.smbus;
    }, &items_seen);
    ASSERT_GT(items_seen, 0u) << "the registry received items";
    const Fault &held = *std::find_if(std::begin(kFaults), std::end(kFaults),
                                      [](const Fault &f) { return f.items == ItemScope::Lock; });
    run_items(library, held, [&](uint32_t id, const std::string &kind, const Call &, const Traffic &, Board &) {
        vboard::FirmwareLock &lock = vboard::Board::get().global_lock();
        entry_of(traits[id], kind).global_lock = vboard::FirmwareLock::LockWord::Pending::IsSet(lock.word());
        lock.set_word(vboard::FirmwareLock::LockWord::Owned::Make(1));
    });
    // Which readings follow the clock: the no-fault run again, ten virtual seconds on.
    run_items(library, kFaults[0], [&](uint32_t id, const std::string &kind, const Call &call, const Traffic &, Board &) {
        EntryTraits &t = entry_of(traits[id], kind);
        t.follows_clock = call.got[kValueWord] != t.call.got[kValueWord];
    }, nullptr, &traits, 10000);
    for (const auto &[id, t] : traits) {
        EXPECT_NE(t.get.answer, kItemNotSet) << "item " << hex(id) << " get answers nothing with no fault";
        EXPECT_NE(t.set.answer, kItemNotSet) << "item " << hex(id) << " set answers nothing with no fault";
    }

    // Every fault's calls first: the scopes' reference faults are compared with too.
    std::map<std::string, FaultCalls> calls;
    for (const Fault &fault : kFaults) {
        SCOPED_TRACE(fault.name);
        run_items(library, fault, [&](uint32_t id, const std::string &kind, const Call &call, const Traffic &, Board &) {
            calls[fault.name][id][kind] = call;
        }, nullptr, &traits);
    }
    start_table();
    for (const Fault &fault : kFaults) {
        SCOPED_TRACE(fault.name);
        std::set<uint32_t> registered;
        for (const auto &[id, by_kind] : calls[fault.name]) {
            registered.insert(id);
            const auto found = traits.find(id);
            ASSERT_NE(found, traits.end()) << "item " << hex(id) << " is registered only under " << fault.name;
            std::string answers;
            for (const char *kind : {"get", "set"}) {
                const Call &call = by_kind.at(kind);
                std::map<std::string, const Call *> reference;
                for (const char *ref : {kLockReference, kVariablesReference, kSmbusReference}) {
                    const auto r = calls[ref].find(id);
                    reference[ref] = r == calls[ref].end() ? nullptr : &r->second.at(kind);
                }
                EXPECT_EQ(item_call_differs(fault, entry_of(found->second, kind), call, reference), "")
                    << "item " << hex(id) << " " << kind << " under " << fault.name << " (scope "
                    << scope_name(fault.items) << ")";
                answers += (std::string(kind) == "set" ? "/" : "") + hex(call.got[kStatusWord]);
            }
            record("item " + hex(id), fault.name, answers);
        }
        // Only a constructor's read that fails (a variable mailbox that reads 0, an
        // overclocking mailbox that answers nothing) may keep an item from being
        // registered: the row's condition then finds the feature missing.
        const bool reads_fail = fault.items == ItemScope::Variables || fault.items == ItemScope::LockVariables ||
                                fault.items == ItemScope::OcMailbox;
        for (const auto &[id, t] : traits)
            if (!registered.count(id))
                EXPECT_TRUE(reads_fail) << "item " << hex(id) << " is not registered under " << fault.name;
    }
    print_table("Brindle items (get/set status; - not registered)");
}
#endif

// ---- The update module: every export ---------------------------------------------------

// What an export hands back: its answer and the bytes it writes for the host (a
// pre-check's result word, the image read and its size).
struct Outcome {
    uint32_t answer;
    std::vector<uint8_t> data;
};

struct TansyCall {
    const char *name;    // the export
    const char *row;     // the row's label in the table
    std::function<Outcome(void *fn)> call;
    uint32_t answer;                            // with no fault
    std::map<std::string, uint32_t> under;      // fault -> the answer it gives instead
    Keeps keeps;                                // what it leaves live for the module's life
    std::vector<uint8_t> (*failed_data)();      // the data a failed call leaves
    int64_t update_flags = -1;                  // an update: its flags
    // Faults under which the answer stays but the data is the failure value (a
    // variable that cannot be read gives 0, and the status is not passed on).
    std::set<std::string> data_fails = {};
};

using VersionFn = uint32_t (*)(void);
using ImageFn = uint32_t (*)(uint8_t *, void *, uint32_t);
using ReadFn = uint32_t (*)(uint8_t *, uint32_t *);
using PreCheckFn = uint32_t (*)(uint32_t, uint32_t *);

constexpr uint32_t kImageSize = 0x01000000;
std::vector<uint8_t> &image_buffer() {
    static std::vector<uint8_t> image(kImageSize, 0xFF);
    return image;
}
std::vector<uint8_t> erased_image() {
    image_buffer().assign(kImageSize, 0xFF);
    return image_buffer();
}

// A capsule of the board's present firmware, and one with "FV_US_MR_ROM" changed (a
// byte in each of its blocks), which an update writes; the ROM image as it was sent
// (the update merges into the capsule it is given).
std::vector<uint8_t> &capsule_buffer() {
    static std::vector<uint8_t> capsule;
    return capsule;
}
std::vector<uint8_t> &sent_rom() {
    static std::vector<uint8_t> rom;
    return rom;
}
uint8_t *capsule_of(const std::vector<uint8_t> &rom) {
    sent_rom() = rom;
    capsule_buffer() = tools::make_capsule(rom);
    return capsule_buffer().data();
}
uint8_t *same_capsule() { return capsule_of(vboard::Board::get().flash().chip.contents()); }
uint8_t *changed_capsule() {
    std::vector<uint8_t> rom = vboard::Board::get().flash().chip.contents();
    for (uint32_t block = 0; block < 0x10000; block += 0x1000) rom[0xCC0000 + block + 0x800] ^= 0xFF;
    return capsule_of(rom);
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

std::vector<uint8_t> word_bytes(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
std::vector<uint8_t> nothing() { return {}; }
// A pre-check sets its result to 0 first.
std::vector<uint8_t> result_zero() { return word_bytes(0); }
// A failed read leaves the buffer and the byte count as the host gave them.
std::vector<uint8_t> image_untouched() {
    std::vector<uint8_t> out = word_bytes(kImageSize);
    out.insert(out.end(), kImageSize, 0xFF);
    return out;
}

Outcome pre_check(void *f, uint32_t type) {
    uint32_t result = 0xA5A5A5A5;  // the call sets it to 0 first
    const uint32_t answer = reinterpret_cast<PreCheckFn>(f)(type, &result);
    return {answer, word_bytes(result)};
}
Outcome image_call(void *f, uint8_t *capsule, uint32_t flags) {
    return {reinterpret_cast<ImageFn>(f)(capsule, nullptr, flags), {}};
}

// One row per export and argument set.
const TansyCall kTansyCalls[] = {
    {"ZEPH_check_bios_sw_version", "check_bios_sw_version",
     [](void *f) { return Outcome{reinterpret_cast<VersionFn>(f)(), {}}; }, 4, {}, Keeps::Nothing, nothing},
    {"ZEPH_check_bios_image", "check_bios_image (erased bytes)",
     [](void *f) { return image_call(f, erased_image().data(), 0); }, kCapsuleFormat, kFlowFaults,
     Keeps::SecureFlash, nothing},
    {"ZEPH_check_bios_image", "check_bios_image (same image)",
     [](void *f) { return image_call(f, same_capsule(), 0); }, kOk, kFlowFaults, Keeps::SecureFlash, nothing},
    {"ZEPH_update_bios_firmware", "update_bios_firmware (erased bytes)",
     [](void *f) { return image_call(f, erased_image().data(), 0); }, kCapsuleFormat, kFlowFaults,
     Keeps::SecureFlash, nothing},
    {"ZEPH_update_bios_firmware", "update_bios_firmware (changed)",
     [](void *f) { return image_call(f, changed_capsule(), 0); }, kOk, with_flash_faults(kFlowFaults),
     Keeps::SecureFlash, nothing, 0},
    // Only the record store is written, and it holds what the flash held.
    {"ZEPH_update_bios_firmware", "update_bios_firmware (partial)",
     [](void *f) { return image_call(f, changed_capsule(), FLAG_PARTIAL); }, kOk, kFlowFaults, Keeps::SecureFlash,
     nothing, FLAG_PARTIAL},
    // The read opens the flash access, which sets the secure-flash state up.
    {"ZEPH_get_bios_image", "get_bios_image",
     [](void *f) {
         uint32_t size = kImageSize;
         const uint32_t answer = reinterpret_cast<ReadFn>(f)(erased_image().data(), &size);
         std::vector<uint8_t> data = word_bytes(size);
         data.insert(data.end(), image_buffer().begin(), image_buffer().end());
         return Outcome{answer, data};
     },
     kOk, kFlowFaults, Keeps::SecureFlash, image_untouched},
    {"ZEPH_platform_specific_update_pre_check", "pre_check 0", [](void *f) { return pre_check(f, 0); },
     kUnknownType, {}, Keeps::Nothing, result_zero},
    // The ME version read opens the flash access first.
    {"ZEPH_platform_specific_update_pre_check", "pre_check 1", [](void *f) { return pre_check(f, 1); }, kOk,
     {{"unmappable flash window", kDriver}, {"failed allocation", kDriver}}, Keeps::SecureFlash, result_zero},
    {"ZEPH_platform_specific_update_pre_check", "pre_check 2", [](void *f) { return pre_check(f, 2); }, kOk, {},
     Keeps::Nothing, result_zero},
    {"ZEPH_platform_specific_update_pre_check", "pre_check 3", [](void *f) { return pre_check(f, 3); }, kOk, {},
     Keeps::Nothing, result_zero, -1, {"failed allocation", "unhandled variable request"}},
    {"ZEPH_platform_specific_update_pre_check", "pre_check 4", [](void *f) { return pre_check(f, 4); },
     kUnknownType, {}, Keeps::Nothing, result_zero},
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

    // Each row's data with no fault, the value a call that answers as with no fault
    // must hand back again.
    std::map<std::string, std::vector<uint8_t>> no_fault_data;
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
            Checker check{live(b), c.keeps, vboard::Board::get().flash().chip.contents()};
            const std::vector<uint8_t> flash_before = check.flash_before;
            void *fn = dlsym(module, c.name);
            ASSERT_NE(fn, nullptr) << c.name;
            const Outcome out = c.call(fn);
            check.after(b, c.row);
            if (&fault == &kFaults[0] && c.keeps == Keeps::SecureFlash)
                EXPECT_TRUE(fuzz::secure_flash_set_up(fuzz::beyond(live(b), check.at_load)))
                    << c.row << ": the secure-flash state is not kept";
            const auto instead = c.under.find(fault.name);
            const uint32_t expected = instead == c.under.end() ? c.answer : instead->second;
            EXPECT_EQ(out.answer, expected) << c.row << " answered " << hex(out.answer) << " under " << fault.name;
            // The data: the no-fault run's when the answer is, else the failure value.
            if (&fault == &kFaults[0]) no_fault_data[c.row] = out.data;
            const std::vector<uint8_t> want = out.answer == c.answer && !c.data_fails.count(fault.name)
                                                  ? no_fault_data[c.row]
                                                  : c.failed_data();
            EXPECT_TRUE(out.data == want) << c.row << " under " << fault.name << ": handed back other data ("
                                          << out.data.size() << " bytes, " << want.size() << " expected)";
            // An update that answers 0 wrote the image.
            if (c.update_flags >= 0 && out.answer == kOk)
                EXPECT_EQ(fuzz::update_result_differs(flash_before.data(), sent_rom().data(),
                                                      vboard::Board::get().flash().chip.data(), uint32_t(c.update_flags)),
                          "")
                    << c.row << " answered 0 under " << fault.name;
            record(c.row, fault.name, hex(out.answer));
            dlclose(module);
        }
    }
    print_table("Update module exports (result)");
}

}  // namespace
