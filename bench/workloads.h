// The workloads of the benchmarks, shared by both drivers: Google Benchmark in the
// x86-64 build (gbench_main.cpp) and our own small harness in the i386 build
// (harness_main.cpp). Each workload has an untimed `prepare` and a timed `run`; the
// update workloads also time their floor on the same buffers.
#ifndef BENCH_WORKLOADS_H
#define BENCH_WORKLOADS_H

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// CPU time of the calling thread, in seconds.
double cpu_seconds();

// What the board's logs saw during one timed call.
struct DriverCalls {
    uint64_t ports = 0;      // port reads and writes (the SMI command writes included)
    uint64_t mappings = 0;   // physical mappings made
    uint64_t msrs = 0;       // MSR reads and writes
    uint64_t smis = 0;       // software SMIs raised
    uint64_t wait_ms = 0;    // virtual milliseconds that passed (busy-waits and sleeps)
};

// --- The update: ZEPH_check_bios_image + ZEPH_update_bios_firmware ------------------

// A 16 MiB capsule of the board's own firmware: identical, or with 41 scattered 4 KiB
// blocks changed (in areas a full update writes).
class UpdateWorkload {
public:
    UpdateWorkload(const std::string &module_path, bool changed);
    ~UpdateWorkload();
    const char *name() const { return changed_ ? "update, 41 blocks changed" : "update, identical image"; }
    // Fresh board, fresh copy of the capsule (the module changes it in place).
    void prepare();
    // Check, then update; false when either call fails.
    bool run();
    // After a run: whether the flash holds the capsule's image; counts the blocks written.
    bool verify();
    // The floor on the same buffers: memcmp of the 16 MiB image with the flash, and
    // 32 MiB copied (the image and the flash into a scratch buffer).
    void floor();
    // What the last run wrote (flash blocks programmed), for the table.
    uint32_t blocks_written() const { return blocks_written_; }

private:
    bool changed_;
    std::string module_path_;
    void *module_ = nullptr;
    uint32_t (*check_)(uint8_t *, void *, uint32_t) = nullptr;
    uint32_t (*update_)(uint8_t *, void *, uint32_t) = nullptr;
    uint32_t *caller_ = nullptr;
    std::vector<uint8_t> pristine_, capsule_, scratch_;
    uint32_t blocks_written_ = 0;
    volatile int sink_ = 0;
};

// --- Attach and items (Brindle, i386) ----------------------------------------------

// dlopen of libBrindle.so on a fresh board: every chain of the catalogue.
class AttachWorkload {
public:
    explicit AttachWorkload(const std::string &module_path) : path_(module_path) {}
    ~AttachWorkload();
    void prepare();
    bool run();
    DriverCalls calls() const { return calls_; }
    uint32_t registered() const { return registered_; }

private:
    std::string path_;
    void *module_ = nullptr;
    DriverCalls calls_;
    uint32_t registered_ = 0;
};

// One GetItem through the registry of one item, the module attached once.
class ItemWorkload {
public:
    ItemWorkload(const std::string &module_path, uint32_t id);
    ~ItemWorkload();
    // The module attached anew on a fresh board (so the item's caches start empty, as
    // in a fresh process), then the item found in the registry.
    void prepare();
    // One GetItem; false when the item failed or left its status unset.
    bool run();
    DriverCalls calls() const { return calls_; }
    uint32_t status() const { return status_; }

private:
    std::string path_;
    uint32_t id_;
    void *module_ = nullptr;
    long index_ = -1;
    DriverCalls calls_;
    uint32_t status_ = 0;
};

}  // namespace bench

#endif
