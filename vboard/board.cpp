// The board: the active board, power-on, and the core's part of the profile (the
// devices and the firmware build from theirs, in the order of board_build.cpp).
#include "vboard/board.h"
#include "vboard/board_build.h"
#include "vboard/core/profile_check.h"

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

// "bb:dd.f" -> device and function.
void parse_bdf(const std::string &text, unsigned &dev, unsigned &fn) {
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

Board::Board() { reset(); }

Board::~Board() {
    if (active_board == this) active_board = nullptr;
}

Board &Board::get() { return active_board ? *active_board : default_board(); }

void Board::make_active() { active_board = this; }

bool Board::active() const { return &get() == this; }

void Board::reset(const Json &overrides) {
    check_profile(overrides, default_profile());  // before anything is torn down
    profile_ = default_profile();
    profile_.merge_patch(overrides);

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
    build(profile_);
}

// ---- the core's part of the profile ----------------------------------------------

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
    board.memory.add_region("ram", 0, to_u64(mem["ram_size"]));
    board.memory.set_allocation_pool(to_u64(mem["allocation_pool"]["base"]),
                                     to_u64(mem["allocation_pool"]["size"]));
    for (const Json &range : mem["unmappable"])
        board.memory.set_unmappable(to_u64(range.at(0)), to_u64(range.at(1)));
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
        board.pci.add_function(dev, fn);
        for (const auto &[reg, value] : regs.items())
            board.pci.write32(dev, fn, static_cast<unsigned>(std::stoul(reg, nullptr, 0)),
                              static_cast<uint32_t>(to_u64(value)));
    }
}

Json msr_defaults() { return Json::object(); }

void build_msr(Board &board, const Json &section) {
    for (const auto &[index, value] : section.items())
        board.msrs.set(static_cast<uint32_t>(std::stoul(index, nullptr, 0)), to_u64(value));
}

Json smi_defaults() { return Json::parse("178"); }

void build_smi(Board &board, const Json &section) {
    const uint16_t smi_port = static_cast<uint16_t>(to_u64(section));
    board.smi.reset(smi_port);
    board.ports.map(smi_port, 1,
                    {[](uint16_t, unsigned) -> uint32_t { return 0; },
                     [&board](uint16_t, uint32_t value, unsigned) { board.smi.raise(value & 0xFF); }});
}

void Board::load_profile_file(const std::string &path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read board profile " + path);
    Json overrides = Json::parse(in);  // throws on a malformed file
    reset(overrides);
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
