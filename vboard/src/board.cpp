// Board assembly: the default profile, the core devices and the components.
#include "vboard/board.h"
#include "vboard/profile_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vboard {

namespace {

// Assembles the board from a default profile plus overrides, and keeps its saved state. Components
// add themselves to this list, which is a function-local static so that it exists whenever another
// source file's static initialiser registers first. Board::reset merges the profile, resets the
// core devices, then runs the component builders, which may load saved blobs and add savers.
// Board::save_state later runs those savers and commits their blobs together.
std::vector<Component> &components() {
    static std::vector<Component> list;
    return list;
}

// The core devices' part of the default profile.
Json core_defaults() {
    return Json::parse(R"({
      "clock": { "start": 100000, "step": 1 },
      "debug": { "echo": false },
      "firmware_table_api": true,
      "smi_command_port": 178,
      "memory": {
        "ram_size": "0x08000000",
        "allocation_pool": { "base": "0x04000000", "size": "0x03000000" },
        "unmappable": []
      },
      "pci": {
        "00:00.0": { "0x00": "0xA7008086", "0x50": "0x00000000", "0x54": "0x00000010" },
        "00:02.0": { "0x00": "0xA7808086" },
        "00:1f.0": { "0x00": "0x7A048086" },
        "00:1f.4": { "0x00": "0x7A238086", "0x20": "0x0000EFA1" }
      },
      "msr": {}
    })");
}

// "bb:dd.f" -> device and function.
void parse_bdf(const std::string &text, unsigned &dev, unsigned &fn) {
    unsigned bus = 0;
    // All three fields are read as hex, so "00:1f.4" gives device 31, function 4; buses other than
    // 0 are refused.
    if (std::sscanf(text.c_str(), "%x:%x.%x", &bus, &dev, &fn) != 3 || bus != 0 || dev > 31 ||
        fn > 7)
        throw std::runtime_error("bad PCI function in board profile: " + text);
}

}  // namespace

void register_component(Component c) { components().push_back(std::move(c)); }

uint64_t to_u64(const Json &value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    // A negative number wraps to its 64-bit two's complement: -1 becomes 0xFFFFFFFFFFFFFFFF.
    if (value.is_number_integer()) return static_cast<uint64_t>(value.get<int64_t>());
    if (value.is_string()) {
        const std::string s = value.get<std::string>();
        char *end = nullptr;
        // Base 0 lets the prefix choose: "0x1F" and "31" both give 31, while "010" is octal and
        // gives 8. Trailing text, as in "12x", leaves `end` short of the terminator and throws; an
        // empty string needs its own test because `end` already points at a terminator.
        uint64_t v = std::strtoull(s.c_str(), &end, 0);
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

Board &Board::get() {
    // The first reset runs inside this initialiser, so a component's build function must use the
    // Board it is given; calling get() there would re-enter the unfinished initialisation. The
    // board is never deleted and so outlives other static objects.
    static Board *board = [] {
        Board *b = new Board();
        b->reset();
        return b;
    }();
    return *board;
}

const Json &Board::default_profile() {
    // Computed once, so a component registered after the first call has no defaults in here.
    static const Json profile = [] {
        Json p = core_defaults();
        for (const Component &c : components())
            if (c.defaults) p[c.key] = c.defaults();
        return p;
    }();
    return profile;
}

void Board::reset(const Json &overrides) {
    check_profile(overrides, default_profile());  // before anything is torn down
    profile_ = default_profile();
    // Objects merge key by key, so overriding "ram_size" keeps "allocation_pool"; an array such as
    // "unmappable" is replaced whole, and a null removes its key.
    profile_.merge_patch(overrides);
    const Json &p = profile_;

    clock.reset(static_cast<uint32_t>(to_u64(p["clock"]["start"])),
                static_cast<uint32_t>(to_u64(p["clock"]["step"])));
    debug.reset(p["debug"]["echo"].get<bool>());
    ports.reset();
    msrs.reset();
    registry.reset();
    dsdt_names.clear();
    events.clear();
    // Builders add their savers again below; without this, each reset would leave another copy of
    // every saver.
    savers_.clear();
    loaded_libraries.clear();
    host_callbacks.clear();
    firmware_table_api = p["firmware_table_api"].get<bool>();
    firmware_table_provider = nullptr;

    memory.reset();
    const Json &mem = p["memory"];
    memory.add_region("ram", 0, to_u64(mem["ram_size"]));
    memory.set_allocation_pool(to_u64(mem["allocation_pool"]["base"]),
                               to_u64(mem["allocation_pool"]["size"]));
    for (const Json &range : mem["unmappable"])
        memory.set_unmappable(to_u64(range.at(0)), to_u64(range.at(1)));

    pci.reset(memory);
    for (const auto &[bdf, regs] : p["pci"].items()) {
        unsigned dev = 0, fn = 0;
        parse_bdf(bdf, dev, fn);
        pci.add_function(dev, fn);
        for (const auto &[reg, value] : regs.items())
            pci.write32(dev, fn, static_cast<unsigned>(std::stoul(reg, nullptr, 0)),
                        static_cast<uint32_t>(to_u64(value)));
    }

    for (const auto &[index, value] : p["msr"].items())
        msrs.set(static_cast<uint32_t>(std::stoul(index, nullptr, 0)), to_u64(value));

    const uint16_t smi_port = static_cast<uint16_t>(to_u64(p["smi_command_port"]));
    smi.reset(smi_port);
    // Reads of the command port give 0. A write raises the SMI numbered by its low byte, so 0x1EF
    // raises 0xEF.
    ports.map(smi_port, 1,
              {[](uint16_t, unsigned) -> uint32_t { return 0; },
               [this](uint16_t, uint32_t value, unsigned) { smi.raise(value & 0xFF); }});

    std::vector<Component> ordered = components();
    // Stable, so components of equal stage build in registration order; the CMOS at stage 10 comes
    // before the rail regulator at 21. Sorting a copy leaves the registration list as it was.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Component &a, const Component &b) { return a.stage < b.stage; });
    // The key can be absent, for instance after a null override, and indexing a const Json with a
    // missing key is undefined; the builder then receives a null section.
    for (const Component &c : ordered)
        if (c.build) c.build(*this, p.contains(c.key) ? p[c.key] : Json());
}

void Board::load_profile_file(const std::string &path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read board profile " + path);
    // Parsed in full before the reset, so a malformed file leaves the current board untouched.
    Json overrides = Json::parse(in);  // throws on a malformed file
    reset(overrides);
}

void Board::set_state_dir(const std::string &dir) {
    // Loads nothing by itself: components read their blobs while being built, so a new folder's
    // contents show at the next reset.
    state_dir_ = dir;
    store_.set_folder(dir);
}

bool Board::nv_load(const std::string &name, std::vector<uint8_t> &out) {
    return store_.load(name, out);
}

bool Board::nv_save(const std::string &name, const std::vector<uint8_t> &data) {
    if (state_dir_.empty()) return false;
    store_.stage(name, data);
    std::string error;
    // During save_state the blob is just staged and true means no more than that; the commit's
    // result is reported by save_state itself.
    return saving_ || store_.commit(error);
}

void Board::nv_erase_all() {
    std::string error;
    if (!store_.erase_all(error)) throw std::runtime_error("cannot forget the saved state: " + error);
}

void Board::save_state() {
    saving_ = true;
    try {
        for (auto &saver : savers_) saver();
    } catch (...) {
        // If the flag stayed set after a throwing saver, later nv_save calls would report success
        // without committing.
        saving_ = false;
        throw;
    }
    saving_ = false;
    std::string error;
    if (!store_.commit(error))
        throw std::runtime_error("saving the board's state failed: " + error +
                                 "; the state folder still holds the state saved before");
}

}  // namespace vboard
