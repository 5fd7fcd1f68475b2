// The board: the active board, power-on, and the profile keys of the core (the
// devices and the firmware build from theirs, in the order of board_build.cpp).
#include "vboard/board.h"
#include "vboard/board_build.h"
#include "vboard/core/input_limits.h"
#include "vboard/core/profile_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vboard {

// A null value with static lifetime, so overrides_of has something to refer to when a key is not
// overridden.
const Json Board::kNoProfile;

namespace {

// "bb:dd.f" -> device and function.
void parse_bdf(const std::string &text, unsigned &dev, unsigned &fn) {
    // All three fields are read as hex: "00:1f.4" gives device 31, function 4. Only bus 0 is
    // accepted.
    unsigned bus = 0;
    if (std::sscanf(text.c_str(), "%x:%x.%x", &bus, &dev, &fn) != 3 || bus != 0 || dev > 31 ||
        fn > 7)
        throw std::runtime_error("bad PCI function in board profile: " + text);
}

// The board the platform libraries answer from; null: the default board.
Board *active_board = nullptr;

// Built on first use and kept for the process: the platform libraries may still be
// called while the process exits.
Board &default_board() {
    static Board *board = new Board();
    return *board;
}

}  // namespace

// Takes the number forms a profile may use: JSON integers, booleans as 1 or 0, and strings in C
// notation, so "0x10" is 16 and "010" is 8. Fractions, null, arrays and objects throw.
uint64_t to_u64(const Json &value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer()) return static_cast<uint64_t>(value.get<int64_t>());
    if (value.is_string()) {
        const std::string s = value.get<std::string>();
        char *end = nullptr;
        uint64_t v = std::strtoull(s.c_str(), &end, 0);
        // An empty string needs its own test: strtoull stops at its terminator at once, which
        // looks like a complete parse.
        if (s.empty() || *end != '\0') throw std::runtime_error("not a number: " + s);
        return v;
    }
    throw std::runtime_error("not a number: " + value.dump());
}

std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

Board::Board() { reset(); }

Board::~Board() {
    // Without this, get() would hand out a dangling pointer; with it, callers fall back to the
    // default board.
    if (active_board == this) active_board = nullptr;
}

Board &Board::get() { return active_board ? *active_board : default_board(); }

void Board::make_active() { active_board = this; }

// Asks through get(), so the default board counts as active while none is chosen. The call may
// build that board.
bool Board::active() const { return &get() == this; }

// Drops what was recorded while the profile and the built devices stay, unlike reset. A new log
// needs its own line here, or its entries outlive the call.
void Board::forget_records() {
    ports.clear_log();
    msrs.clear_log();
    smi.clear_log();
    memory.clear_log();
    debug.clear();  // a tool's trace echo stays on
    events.clear();
    host_callbacks.clear();
    loaded_libraries.clear();
    flash().requests.clear();
    flash().loads.clear();
    flash().verifications.clear();
    acpi().provider_calls.clear();
    global_lock().log.clear();
    hw_monitor().log.clear();
    hw_monitor().window_log.clear();
    pch_gpio().log.clear();
    processor().clear_commands();
    // The controller works on its last transaction until it completes: that one stays.
    std::vector<SmbusTransaction> &transactions = smbus().log;
    // Of five transactions the first four go. The size test also keeps end() - 1 from being formed
    // on an empty log.
    if (transactions.size() > 1) transactions.erase(transactions.begin(), transactions.end() - 1);
    smbus().protocol_errors.clear();
    super_io().log.clear();
    variable_service().calls.clear();
    variables().requests.clear();
    cmos().writes.clear();
}

// Brings the board back to power-on with the default profile plus the overrides. Profiles the
// check refuses throw while the old board is still whole; an exception from build comes after the
// old state is gone.
void Board::reset(const Json &overrides) {
    // The same overrides as a recent reset give the same profile (checked then).
    auto merged = std::find_if(merged_profiles_.begin(), merged_profiles_.end(),
                               [&](const auto &m) { return m->overrides == overrides; });
    if (merged == merged_profiles_.end()) {
        check_profile(overrides, default_profile());  // before anything is torn down
        Json profile = default_profile();
        // A merge patch goes key by key through objects, replaces arrays whole and removes keys
        // set to null. Overriding only memory.ram_size keeps the default pool, while a new
        // memory.unmappable list replaces the old one.
        profile.merge_patch(overrides);
        if (merged_profiles_.size() == kMergedProfilesKept) merged_profiles_.pop_back();
        merged_profiles_.insert(merged_profiles_.begin(),
                                std::make_shared<const MergedProfile>(MergedProfile{overrides, std::move(profile)}));
    } else {
        // Moves the hit to the front and shifts those before it down by one: A B C with a hit on C
        // becomes C A B. The list thus stays in order of use, and pop_back drops the profile
        // unused for longest.
        std::rotate(merged_profiles_.begin(), merged, merged + 1);
    }
    profile_ = merged_profiles_.front();

    // Power-on: no port decoded, no register, no region, every log empty.
    ports.reset();
    msrs.reset();
    registry.reset();
    dsdt_names.clear();
    events.clear();
    savers_.clear();
    loaded_libraries.clear();
    host_callbacks.clear();
    firmware_table_provider = nullptr;
    memory.reset();
    // Must come last: the builders map ports and add memory regions in the tables emptied above.
    build(profile_->profile);
}

// Gives only what the overrides say for the key, not the merged value. The reference points into
// the current profile, so fetch it again after a reset.
const Json &Board::overrides_of(const std::string &key) const {
    if (!profile_ || !profile_->overrides.is_object()) return kNoProfile;
    const auto it = profile_->overrides.find(key);
    return it != profile_->overrides.end() ? *it : kNoProfile;
}

// ---- the core's profile keys ------------------------------------------------

Json clock_defaults() { return Json::parse(R"({ "start": 100000, "step": 1 })"); }

void build_clock(Board &board, const Json &section) {
    board.clock.reset(static_cast<uint32_t>(to_u64(section["start"])),
                      static_cast<uint32_t>(to_u64(section["step"])));
}

Json debug_defaults() { return Json::parse(R"({ "echo": false })"); }

void build_debug(Board &board, const Json &section) { board.debug.reset(section["echo"].get<bool>()); }

Json firmware_table_api_defaults() { return Json::parse("true"); }

void build_firmware_table_api(Board &board, const Json &section) {
    board.firmware_table_api = section.get<bool>();
}

Json memory_defaults() {
    return Json::parse(R"({
        "ram_size": "0x08000000",
        "allocation_pool": { "base": "0x04000000", "size": "0x03000000" },
        "unmappable": []
      })");
}

void build_memory(Board &board, const Json &mem) {
    PhysicalMemory &memory = board.memory;
    memory.add_region("ram", 0,
                      profile_number(mem["ram_size"], "memory.ram_size", PhysicalMemory::kRegionLimit,
                                     "bytes the board's RAM can have"));
    // The base is read first because it sets the limit for the size: what is left of the address
    // space above it. The default pool ends at 0x07000000, inside the RAM that ends at 0x08000000.
    const uint64_t pool = profile_number(mem["allocation_pool"]["base"], "memory.allocation_pool.base",
                                         PhysicalMemory::kAddressLimit, "of the 32-bit physical space");
    memory.set_allocation_pool(
        pool, profile_number(mem["allocation_pool"]["size"], "memory.allocation_pool.size",
                             PhysicalMemory::kAddressLimit - pool, "bytes above the pool's base"));
    // Each entry is a [base, size] pair; at() throws if either is missing.
    for (const Json &range : mem["unmappable"]) {
        const uint64_t base = profile_number(range.at(0), "memory.unmappable[].base",
                                             PhysicalMemory::kAddressLimit, "of the physical space");
        memory.set_unmappable(base, profile_number(range.at(1), "memory.unmappable[].size",
                                                   PhysicalMemory::kAddressLimit - base,
                                                   "bytes above the range's base"));
    }
}

Json pci_defaults() {
    return Json::parse(R"({
        "00:00.0": { "0x00": "0xA7008086", "0x50": "0x00000000", "0x54": "0x00000010" },
        "00:02.0": { "0x00": "0xA7808086" },
        "00:1f.0": { "0x00": "0x7A048086" },
        "00:1f.4": { "0x00": "0x7A238086", "0x20": "0x0000EFA1" }
      })");
}

void build_pci(Board &board, const Json &section) {
    board.pci.reset(board.memory);
    for (const auto &[bdf, regs] : section.items()) {
        unsigned dev = 0, fn = 0;
        parse_bdf(bdf, dev, fn);
        // The function is added before its registers are written; the profile's values are then
        // stored as 32-bit writes.
        board.pci.add_function(dev, fn);
        for (const auto &[reg, value] : regs.items())
            board.pci.write32(dev, fn, static_cast<unsigned>(std::stoul(reg, nullptr, 0)),
                              static_cast<uint32_t>(to_u64(value)));
    }
}

Json msr_defaults() { return Json::object(); }

void build_msr(Board &board, const Json &section) {
    // JSON keys are strings, so the index is parsed here, in decimal or with 0x; the value may use
    // the full 64 bits.
    for (const auto &[index, value] : section.items())
        board.msrs.set(static_cast<uint32_t>(std::stoul(index, nullptr, 0)), to_u64(value));
}

Json smi_defaults() { return Json::parse("178"); }

void build_smi(Board &board, const Json &section) {
    const uint16_t smi_port = static_cast<uint16_t>(to_u64(section));
    board.smi.reset(smi_port);
    // One port wide: reads answer 0, and a write raises an SMI with its low byte, so 0x1EF raises
    // 0xEF.
    board.ports.map(smi_port, 1,
                    {[](uint16_t, unsigned) -> uint32_t { return 0; },
                     [&board](uint16_t, uint32_t value, unsigned) { board.smi.raise(value & 0xFF); }});
}

void Board::load_profile_file(const std::string &path) {
    const std::string text = read_input_file(path, InputKind::BoardProfile);
    size_t deep = 0;
    // Measured on the raw text, before parsing and before merge_patch, which recurses with the
    // nesting. This message already names the file, so it is thrown outside the try block below.
    if (!json_depth_within(text, kJsonDepthLimit, &deep))
        throw std::runtime_error("board profile " + path + ": nested deeper than " +
                                 std::to_string(kJsonDepthLimit) + " levels at byte " + std::to_string(deep));
    Json overrides;
    try {
        overrides = Json::parse(text);
        reset(overrides);
    } catch (const std::exception &e) {
        // Every refusal of the profile's contents names the file it came from.
        throw std::runtime_error(path + ": " + e.what());
    }
}

// Both must change together: state_dir_ decides whether nv_save keeps anything, and the store's
// folder is where it goes.
void Board::set_state_dir(const std::string &dir) {
    state_dir_ = dir;
    store_.set_folder(dir);
}

bool Board::nv_load(const std::string &name, std::vector<uint8_t> &out) {
    return store_.load(name, out);
}

bool Board::nv_open(const std::string &name, StateStore::Opened &out) { return store_.open(name, out); }

// False with no state folder, and nothing is staged. Outside save_state the data is committed at
// once and the result tells whether that worked; during save_state true means staged only, and the
// commit follows later.
bool Board::nv_save(const std::string &name, const std::vector<uint8_t> &data) {
    if (state_dir_.empty()) return false;
    store_.stage(name, data);
    std::string error;
    return saving_ || store_.commit(error);
}

bool Board::nv_save_borrowed(const std::string &name, const uint8_t *data, size_t size) {
    if (state_dir_.empty()) return false;
    store_.stage_borrowed(name, data, size);
    std::string error;
    return saving_ || store_.commit(error);
}

void Board::nv_erase_all() {
    std::string error;
    if (!store_.erase_all(error)) throw std::runtime_error("cannot forget the saved state: " + error);
}

// Saves all devices as one commit: while saving_ is set, the savers' nv_save calls only stage
// their data.
void Board::save_state() {
    saving_ = true;
    try {
        for (Saver &saver : savers_) saver.save();
    } catch (...) {
        // If the flag stayed set, later nv_save calls would report true without committing.
        saving_ = false;
        throw;
    }
    saving_ = false;
    std::string error;
    if (!store_.commit(error))
        throw std::runtime_error("saving the board's state failed: " + error +
                                 "; the state folder still holds the state saved before");
    // Reached only after the commit succeeded, so no saver is told its data is stored when a saver
    // threw or the commit failed. The callback is optional.
    for (Saver &saver : savers_)
        if (saver.saved) saver.saved();
}

}  // namespace vboard
