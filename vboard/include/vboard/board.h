// The virtual board: the motherboard, processor and firmware model behind the
// platform libraries. Tests and tools set it up before a deliverable is loaded and
// read its logs afterwards; the deliverables reach it only through Vandu, Tavrel
// and the kernel services.
#ifndef VBOARD_BOARD_H
#define VBOARD_BOARD_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vandu.h"
#include "vboard/clock.h"
#include "vboard/debug_stream.h"
#include "vboard/memory.h"
#include "vboard/msr_file.h"
#include "vboard/pci.h"
#include "vboard/profile_check.h"
#include "vboard/ports.h"
#include "vboard/registry.h"
#include "vboard/smi.h"
#include "vboard/state_store.h"

namespace vboard {

using Json = nlohmann::json;

// A piece of the board built from the profile (ACPI tables, variable store, flash...).
// Components register themselves with a stage; the board builds them in stage order
// at every reset, after the core devices.
// Each component owns one key of the profile: its defaults are the default
// profile's value at that key, and `build` receives the merged value there.
struct Component {
    const char *key;
    int stage;  // lower first; the ACPI tables, which describe the others, come last
    std::function<Json()> defaults;
    std::function<void(class Board &, const Json &section)> build;
};
void register_component(Component c);
#define VBOARD_COMPONENT(ident, key, stage, defaults_fn, build_fn)                       \
    static const bool ident##_registered =                                               \
        (::vboard::register_component({key, stage, defaults_fn, build_fn}), true)

class Board {
public:
    static Board &get();

    // Rebuilds the whole board from the built-in default profile with `overrides`
    // merged over it (JSON merge patch). Logs, mappings and allocations start empty.
    void reset(const Json &overrides = Json::object());
    // Reads a JSON profile file and resets with it. Throws on a malformed file.
    void load_profile_file(const std::string &path);
    const Json &profile() const { return profile_; }
    static const Json &default_profile();

    // Non-volatile state (variable store, flash contents, CMOS) lives in this folder
    // between runs when it is set; empty means volatile. The folder is a store
    // (vboard/state_store.h): what was saved comes back whole or is refused by name.
    void set_state_dir(const std::string &dir);
    const std::string &state_dir() const { return state_dir_; }
    // Reads a named blob from the state folder; false if the saved state has none.
    // Throws (naming the file and the way out) when the saved state is damaged.
    bool nv_load(const std::string &name, std::vector<uint8_t> &out);
    // Keeps a named blob: during save_state() for its one commit, otherwise written at
    // once. False when the write failed.
    bool nv_save(const std::string &name, const std::vector<uint8_t> &data);
    // Forgets the saved state (back to the profile's defaults at the next reset).
    // Throws when a file cannot be removed.
    void nv_erase_all();
    // Asks every component for its non-volatile state and commits it all at once:
    // afterwards the folder holds either the whole new state or the old one. Throws
    // with the file and the reason when the save failed.
    void save_state();
    // The store behind the state folder (its backups, for the tools).
    StateStore &state_store() { return store_; }
    // Components that own non-volatile state add a saver during build.
    void add_saver(std::function<void()> saver) { savers_.push_back(std::move(saver)); }

    // Named values a component publishes for the others (for example the physical
    // address of a firmware buffer that the ACPI DSDT must name). Filled during build.
    std::map<std::string, uint32_t> dsdt_names;

    Clock clock;
    DebugStream debug;
    Ports ports;
    PhysicalMemory memory;
    MsrFile msrs;
    PciConfig pci;
    Smi smi;
    Registry registry;

    // Kernel services: whether GetProcAddress finds GetSystemFirmwareTable, and the
    // provider that answers it (set by the ACPI component).
    bool firmware_table_api = true;
    std::function<uint32_t(uint32_t provider, uint32_t id, void *buffer, uint32_t size)>
        firmware_table_provider;
    std::vector<std::string> loaded_libraries;  // LoadLibraryA names, in order

    // SEG32_CALLBACK: every record handed to a host callback, in order.
    std::vector<FlashCommandRecord> host_callbacks;

    // Board-level event log: things real firmware would silently swallow, written as
    // one line each (for example a variable request for an unknown variable).
    std::vector<std::string> events;
    void note(const std::string &line) { events.push_back(line); }

private:
    Board() = default;
    Json profile_;
    std::string state_dir_;
    StateStore store_;
    bool saving_ = false;  // inside save_state(): blobs wait for its commit
    std::vector<std::function<void()>> savers_;
};

// Parses numbers written as JSON numbers or as strings ("0x1F", "31").
uint64_t to_u64(const Json &value);
// "0x" and upper-case hex digits, for the board's event lines.
std::string hex(uint64_t value);

}  // namespace vboard

#endif
