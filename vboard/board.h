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
#include "vboard/core/clock.h"
#include "vboard/core/debug_stream.h"
#include "vboard/core/memory.h"
#include "vboard/core/msr_file.h"
#include "vboard/core/ports.h"
#include "vboard/core/profile_check.h"
#include "vboard/core/registry.h"
#include "vboard/core/state_store.h"
#include "vboard/devices/cmos.h"
#include "vboard/devices/hw_monitor.h"
#include "vboard/devices/pch_gpio.h"
#include "vboard/devices/pci.h"
#include "vboard/devices/pm1.h"
#include "vboard/devices/processor.h"
#include "vboard/devices/rail_regulator.h"
#include "vboard/devices/smbus_controller.h"
#include "vboard/devices/super_io.h"
#include "vboard/devices/vrm_controller.h"
#include "vboard/firmware/acpi_table_builder.h"
#include "vboard/firmware/firmware_lock_holder.h"
#include "vboard/firmware/flash_firmware.h"
#include "vboard/firmware/smi.h"
#include "vboard/firmware/update_variable_service.h"
#include "vboard/firmware/variable_store.h"

namespace vboard {

using Json = nlohmann::json;

// A machine of devices: the core every board has (clock, debug stream, ports, memory,
// MSRs, PCI configuration, SMI dispatch, the registry), the devices on it and the
// firmware's side, all owned by the board and rebuilt from its profile at every reset
// in the order of the build table (board_build.cpp). Boards are independent: two can
// live in one process, each with its own profile, state folder and logs.
class Board {
public:
    // A board at the built-in default profile, volatile (no state folder).
    Board();
    // A board with nothing built yet, for a caller that sets its state folder first and
    // then builds it once with reset() or load_profile_file(). Nothing may use it before.
    struct Unbuilt {};
    explicit Board(Unbuilt) {}
    ~Board();
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    // The active board, the one the platform libraries (Vandu, Tavrel, the kernel
    // services) answer from: their calls carry no board. Until another board is made
    // active, a default board built on first use (and kept for the process).
    static Board &get();
    // Makes this board the active one. When an active board is destroyed the default
    // board is active again.
    void make_active();
    bool active() const;

    // Forgets what the devices recorded (every log, the debug lines, the events), for a
    // board that runs for long: a server, a fuzz target that keeps it for every input.
    // What is live (mappings, allocations, a transaction in progress) stays.
    void forget_records();

    // Rebuilds the whole board from the built-in default profile with `overrides`
    // merged over it (JSON merge patch). Logs, mappings and allocations start empty.
    void reset(const Json &overrides = Json::object());
    // Reads a JSON profile file and resets with it. Throws on a malformed file.
    void load_profile_file(const std::string &path);
    const Json &profile() const { return profile_ ? profile_->profile : kNoProfile; }
    // What this life's overrides hold for a top-level key (null when nothing): a section
    // is the default profile's with that merged over it, so two lives whose overrides
    // hold the same there have the same section.
    const Json &overrides_of(const std::string &key) const;
    static const Json &default_profile();

    // Non-volatile state (variable store, flash contents, CMOS) lives in this folder
    // between runs when it is set; empty means volatile. The folder is a store
    // (vboard/state_store.h): what was saved comes back whole or is refused by name.
    void set_state_dir(const std::string &dir);
    const std::string &state_dir() const { return state_dir_; }
    // Reads a named blob from the state folder; false if the saved state has none.
    // Throws (naming the file and the way out) when the saved state is damaged.
    bool nv_load(const std::string &name, std::vector<uint8_t> &out);
    // The same without a copy and with its content not yet checked: the saved file as
    // it is, its presence and size checked now, its checksum by out.check()
    // (StateStore::open).
    bool nv_open(const std::string &name, StateStore::Opened &out);
    // Keeps a named blob: during save_state() for its one commit, otherwise written at
    // once. False when the write failed.
    bool nv_save(const std::string &name, const std::vector<uint8_t> &data);
    // The same for bytes that stay unchanged until the commit (not copied).
    bool nv_save_borrowed(const std::string &name, const uint8_t *data, size_t size);
    // Forgets the saved state (back to the profile's defaults at the next reset).
    // Throws when a file cannot be removed.
    void nv_erase_all();
    // Asks every component for its non-volatile state and commits it all at once:
    // afterwards the folder holds either the whole new state or the old one. Throws
    // with the file and the reason when the save failed.
    void save_state();
    // The store behind the state folder (its backups, for the tools).
    StateStore &state_store() { return store_; }
    // Components that own non-volatile state add a saver during build, and what to do
    // once the state it staged is committed (save_state() succeeded).
    void add_saver(std::function<void()> saver, std::function<void()> saved = {}) {
        savers_.push_back({std::move(saver), std::move(saved)});
    }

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

    // The devices (each named for its profile key; the processor's is "cpu").
    Processor &processor() { return processor_; }
    SmbusController &smbus() { return smbus_; }
    SuperIo &super_io() { return super_io_; }
    HwMonitor &hw_monitor() { return hw_monitor_; }
    PchGpio &pch_gpio() { return pch_gpio_; }
    VrmController &vrm() { return vrm_; }
    RailRegulator &rail_regulator() { return rail_regulator_; }
    Cmos &cmos() { return cmos_; }
    Pm1 &pm1() { return pm1_; }
    // The firmware's side.
    AcpiTables &acpi() { return acpi_; }
    VariableStore &variables() { return variables_; }
    UpdateVariableService &variable_service() { return variable_service_; }
    FlashFirmware &flash() { return flash_; }
    FirmwareLock &global_lock() { return global_lock_; }

private:
    // Runs the build table over the merged profile (board_build.cpp).
    void build(const Json &profile);

    // The profiles the last resets merged and checked, the latest first, with the
    // overrides each was merged from: a board reset in turn with a few sets of overrides
    // (a fuzz target's, a test's) merges and checks each once.
    struct MergedProfile {
        Json overrides, profile;
    };
    static constexpr size_t kMergedProfilesKept = 4;
    std::vector<std::shared_ptr<const MergedProfile>> merged_profiles_;
    std::shared_ptr<const MergedProfile> profile_;  // the one this life was built from
    static const Json kNoProfile;
    std::string state_dir_;
    StateStore store_;
    bool saving_ = false;  // inside save_state(): blobs wait for its commit
    struct Saver {
        std::function<void()> save, saved;
    };
    std::vector<Saver> savers_;

    Processor processor_;
    SmbusController smbus_;
    SuperIo super_io_;
    HwMonitor hw_monitor_;
    PchGpio pch_gpio_;
    VrmController vrm_;
    RailRegulator rail_regulator_;
    Cmos cmos_;
    Pm1 pm1_;
    AcpiTables acpi_;
    VariableStore variables_;
    UpdateVariableService variable_service_;
    FlashFirmware flash_;
    FirmwareLock global_lock_;
};

// Parses numbers written as JSON numbers or as strings ("0x1F", "31").
uint64_t to_u64(const Json &value);
// "0x" and upper-case hex digits, for the board's event lines.
std::string hex(uint64_t value);

}  // namespace vboard

#endif
