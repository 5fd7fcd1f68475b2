/*
 * Runs the module under test against the simulated board and records what it did, for the
 * benchmark drivers to time and report. Each workload's prepare() reloads the module on a reset
 * board, and run() then makes the one call to be measured. Attach and item runs take the lengths
 * of the board's logs before and after, and keep the difference as driver calls. An update is
 * instead judged by verify(), which reads the flash, while floor() does the bare compare and
 * copies on the same data. All workloads share the one board, so preparing one resets the state of
 * another.
 */
#include "bench/workloads.h"

#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tools/common/capsule_signing.h"
#include "vboard/board.h"
#include "vboard/firmware/flash_firmware.h"

namespace bench {

namespace {

constexpr uint32_t kCaller = 0x0100;  // admitted; the module writes the flash itself
constexpr uint32_t kRom = tools::kCapsuleHeaderSize;
constexpr uint32_t kRomSize = tools::kRomImageSize;
constexpr uint32_t kBlock = 0x1000;
constexpr uint8_t kFlashWrite = 0x23;

// The areas a full update writes block by block, without "FV_US_MAIN" (its header and
// signature are handled apart) and without the boot block's first block, which holds
// the identity file the platform check reads.
bool changeable(uint32_t offset) {
    // The ranges are half-open: 0x591000 qualifies, while 0x6B8000 falls in the excluded area and
    // 0x890000 is a volume start.
    const bool in_volumes = offset >= 0x590000 && offset < 0x1000000;
    const bool in_us_main = offset >= 0x690000 && offset < 0x6D0000;
    const bool identity = offset >= 0xF00000 && offset < 0xF01000;
    const bool volume_start = offset % 0x10000 == 0;  // keep every volume header
    return in_volumes && !in_us_main && !identity && !volume_start;
}

// Steps of 0x3B000 (59 blocks) spread the picks over the volumes. Of the 46 offsets in range,
// changeable() refuses four, which leaves 42 for the 41 wanted; a change to the step or the ranges
// can use up that margin.
std::vector<uint32_t> changed_blocks() {
    std::vector<uint32_t> out;
    for (uint32_t at = 0x591000; out.size() < 41 && at < 0x1000000; at += 0x3B000)
        if (changeable(at)) out.push_back(at);
    if (out.size() != 41) throw std::runtime_error("bench: no room for 41 changed blocks");
    return out;
}

// RTLD_NOW resolves the functions at load, so no lazy binding falls into a timed call.
void *open_module(const std::string &path) {
    void *module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) throw std::runtime_error("bench: " + std::string(::dlerror()));
    return module;
}

template <typename T>
T symbol(void *module, const char *name) {
    void *p = ::dlsym(module, name);
    if (!p) throw std::runtime_error(std::string("bench: no ") + name + " in the module");
    return reinterpret_cast<T>(p);
}

// Log lengths and virtual time at one moment. The differences mean something only if the board is
// not reset in between.
struct LogMarks {
    size_t ports, maps, msrs, smis;
    uint64_t now;
};
LogMarks marks(vboard::Board &b) {
    return {b.ports.log().size(), b.memory.map_log().size(), b.msrs.log().size(),
            b.smi.log().size(), b.clock.now()};
}
DriverCalls since(vboard::Board &b, const LogMarks &m) {
    DriverCalls c;
    c.ports = b.ports.log().size() - m.ports;
    // The map log holds other kinds of event too, so its growth alone would count too much.
    for (size_t i = m.maps; i < b.memory.map_log().size(); ++i)
        if (b.memory.map_log()[i].kind == vboard::MapEvent::Map) ++c.mappings;
    c.msrs = b.msrs.log().size() - m.msrs;
    c.smis = b.smi.log().size() - m.smis;
    c.wait_ms = b.clock.now() - m.now;
    return c;
}

// The board as the tests and the tools run it: volatile, no trace echo.
vboard::Board &fresh_board() {
    vboard::Board &b = vboard::Board::get();
    b.set_state_dir("");
    b.reset();
    return b;
}

}  // namespace

// CPU time of the calling thread, so sleeping and other threads do not count.
double cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// --- Update ---------------------------------------------------------------------------

UpdateWorkload::UpdateWorkload(const std::string &module_path, bool changed) : changed_(changed) {
    vboard::Board &b = fresh_board();
    (void)b;
    // Built from the board's own flash, so without the edits below the update finds an identical
    // image.
    pristine_ = tools::make_capsule(vboard::Board::get().flash().chip.contents());
    if (changed_)
        for (uint32_t block : changed_blocks())
            for (uint32_t i = 0x800; i < 0x810; ++i) pristine_[kRom + block + i] ^= 0xA5;
    // The module gets a writable pointer to capsule_; pristine_ stays untouched as the reference.
    capsule_.resize(pristine_.size());
    scratch_.resize(2 * size_t(kRomSize));
    std::memset(scratch_.data(), 0, scratch_.size());  // commit the pages before timing
    module_ = open_module(module_path);
    check_ = symbol<uint32_t (*)(uint8_t *, void *, uint32_t)>(module_, "ZEPH_check_bios_image");
    update_ = symbol<uint32_t (*)(uint8_t *, void *, uint32_t)>(module_, "ZEPH_update_bios_firmware");
    caller_ = symbol<uint32_t *>(module_, "ZEPH_caller_id");
    module_path_ = module_path;
}

UpdateWorkload::~UpdateWorkload() {
    if (module_) ::dlclose(module_);
}

void UpdateWorkload::prepare() {
    if (module_) ::dlclose(module_);  // the module keeps its secure-flash buffers for life
    fresh_board();
    module_ = open_module(module_path_);
    // Addresses from the earlier load may no longer hold after dlclose, so they are looked up
    // again.
    check_ = symbol<uint32_t (*)(uint8_t *, void *, uint32_t)>(module_, "ZEPH_check_bios_image");
    update_ = symbol<uint32_t (*)(uint8_t *, void *, uint32_t)>(module_, "ZEPH_update_bios_firmware");
    caller_ = symbol<uint32_t *>(module_, "ZEPH_caller_id");
    *caller_ = kCaller;
    std::memcpy(capsule_.data(), pristine_.data(), pristine_.size());
}

bool UpdateWorkload::run() {
    // A refused check skips the update, and either failure makes the run fail.
    const bool ok = check_(capsule_.data(), nullptr, 0) == 0 && update_(capsule_.data(), nullptr, 0) == 0;
    return ok;
}

bool UpdateWorkload::verify() {
    vboard::FlashFirmware &fw = vboard::Board::get().flash();
    blocks_written_ = 0;
    for (const auto &r : fw.requests)
        if (r.command == kFlashWrite && r.length == kBlock) ++blocks_written_;
    // Compared with pristine_ and not capsule_, so a change the module made to its input cannot
    // hide a wrong flash.
    return std::memcmp(fw.chip.data(), pristine_.data() + kRom, kRomSize) == 0;
}

void UpdateWorkload::floor() {
    const uint8_t *image = capsule_.data() + kRom;
    const uint8_t *flash = vboard::Board::get().flash().chip.data();
    // After a successful update both images are equal, so memcmp has to go through the full
    // length.
    sink_ += std::memcmp(image, flash, kRomSize) != 0;
    std::memcpy(scratch_.data(), image, kRomSize);
    std::memcpy(scratch_.data() + kRomSize, flash, kRomSize);
    // Reading the last byte of each copy keeps the copies from being optimised away.
    sink_ += scratch_[kRomSize - 1] + scratch_[2 * size_t(kRomSize) - 1];
}

// --- Attach ---------------------------------------------------------------------------

AttachWorkload::~AttachWorkload() {
    if (module_) ::dlclose(module_);
}

void AttachWorkload::prepare() {
    if (module_) ::dlclose(module_);
    // Cleared so that the destructor does not close the same handle again if no run follows.
    module_ = nullptr;
    fresh_board();
}

bool AttachWorkload::run() {
    vboard::Board &b = vboard::Board::get();
    // Taken before dlopen because loading runs the module's constructors, which are the work
    // measured here.
    const LogMarks m = marks(b);
    module_ = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    calls_ = since(b, m);
    registered_ = uint32_t(b.registry.size());
    return module_ != nullptr;
}

// --- Items ----------------------------------------------------------------------------

ItemWorkload::ItemWorkload(const std::string &module_path, uint32_t id) : path_(module_path), id_(id) {}

ItemWorkload::~ItemWorkload() {
    if (module_) ::dlclose(module_);
}

void ItemWorkload::prepare() {
    if (module_) ::dlclose(module_);
    vboard::Board &b = fresh_board();
    module_ = open_module(path_);
    // The registry reads by position, so the id is looked up here, outside the timed call.
    index_ = b.registry.find(id_);
    if (index_ < 0) throw std::runtime_error("bench: item not registered");
}

bool ItemWorkload::run() {
    vboard::Board &b = vboard::Board::get();
    uint32_t status[8] = {};
    // A marker to tell an untouched buffer from an answer: run() fails if it is still there or if
    // the status is 0.
    status[0] = 0xFFFFFFFF;
    const LogMarks m = marks(b);
    b.registry.get(size_t(index_), status);
    calls_ = since(b, m);
    status_ = status[0];
    return status[0] != 0xFFFFFFFF && status[0] != 0;
}

}  // namespace bench
