// Board assembly: the default profile, the core devices and the components.
#include "vboard/board.h"
#include "vboard/input_limits.h"
#include "vboard/profile_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace vboard {

namespace {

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
    if (std::sscanf(text.c_str(), "%x:%x.%x", &bus, &dev, &fn) != 3 || bus != 0 || dev > 31 ||
        fn > 7)
        throw std::runtime_error("bad PCI function in board profile: " + text);
}

}  // namespace

void register_component(Component c) { components().push_back(std::move(c)); }

uint64_t to_u64(const Json &value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer()) return static_cast<uint64_t>(value.get<int64_t>());
    if (value.is_string()) {
        const std::string s = value.get<std::string>();
        char *end = nullptr;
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
    static Board *board = [] {
        Board *b = new Board();
        b->reset();
        return b;
    }();
    return *board;
}

const Json &Board::default_profile() {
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
    savers_.clear();
    loaded_libraries.clear();
    host_callbacks.clear();
    firmware_table_api = p["firmware_table_api"].get<bool>();
    firmware_table_provider = nullptr;

    memory.reset();
    const Json &mem = p["memory"];
    memory.add_region("ram", 0,
                      profile_number(mem["ram_size"], "memory.ram_size", PhysicalMemory::kRegionLimit,
                                     "bytes the board's RAM can have"));
    const uint64_t pool = profile_number(mem["allocation_pool"]["base"], "memory.allocation_pool.base",
                                         PhysicalMemory::kAddressLimit, "of the 32-bit physical space");
    memory.set_allocation_pool(
        pool, profile_number(mem["allocation_pool"]["size"], "memory.allocation_pool.size",
                             PhysicalMemory::kAddressLimit - pool, "bytes above the pool's base"));
    for (const Json &range : mem["unmappable"]) {
        const uint64_t base = profile_number(range.at(0), "memory.unmappable[].base",
                                             PhysicalMemory::kAddressLimit, "of the physical space");
        memory.set_unmappable(base, profile_number(range.at(1), "memory.unmappable[].size",
                                                   PhysicalMemory::kAddressLimit - base,
                                                   "bytes above the range's base"));
    }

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
    ports.map(smi_port, 1,
              {[](uint16_t, unsigned) -> uint32_t { return 0; },
               [this](uint16_t, uint32_t value, unsigned) { smi.raise(value & 0xFF); }});

    std::vector<Component> ordered = components();
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Component &a, const Component &b) { return a.stage < b.stage; });
    for (const Component &c : ordered)
        if (c.build) c.build(*this, p.contains(c.key) ? p[c.key] : Json());
}

void Board::load_profile_file(const std::string &path) {
    const std::string text = read_input_file(path, InputKind::BoardProfile);
    size_t deep = 0;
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

static std::string nv_path(const std::string &dir, const std::string &name) {
    return dir + "/" + name + ".nv";
}

bool Board::nv_load(const std::string &name, std::vector<uint8_t> &out) const {
    if (state_dir_.empty()) return false;
    std::ifstream in(nv_path(state_dir_, name), std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool Board::nv_save(const std::string &name, const std::vector<uint8_t> &data) const {
    if (state_dir_.empty()) return false;
#ifdef _WIN32
    ::mkdir(state_dir_.c_str());
#else
    ::mkdir(state_dir_.c_str(), 0755);
#endif
    const std::string path = nv_path(state_dir_, name);
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(reinterpret_cast<const char *>(data.data()),
                  static_cast<std::streamsize>(data.size()));
        out.flush();
        if (!out) return false;
    }
#ifdef _WIN32
    std::remove(path.c_str());  // the C runtime's rename does not replace a file
#endif
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

void Board::nv_erase_all() const {
    if (state_dir_.empty()) return;
    DIR *dir = ::opendir(state_dir_.c_str());
    if (!dir) return;
    while (dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".nv") == 0)
            ::unlink((state_dir_ + "/" + name).c_str());
    }
    ::closedir(dir);
}

void Board::save_state() {
    for (auto &saver : savers_) saver();
}

}  // namespace vboard
