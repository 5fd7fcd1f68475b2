// The firmware's flash side: the SPI flash mapped read-only at 0xFF000000, the flash
// function interface (SMI 0x20-0x24), the secure-flash interface (SMI 0x1D-0x1F) and
// the "WXTB" descriptor of their shared buffers. Profile key "flash".
#ifndef VBOARD_FLASH_FIRMWARE_H
#define VBOARD_FLASH_FIRMWARE_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vboard/core/memory.h"
#include "vboard/core/write_watch.h"
#include "vboard/devices/spi_flash.h"
#include "vboard/firmware/capsule_signature.h"
#include "vboard/firmware/secure_flash_guard.h"

namespace vboard {

class Board;

// One flash function request as the firmware decoded it.
struct FlashRequest {
    uint8_t command;  // 0x20 enable ... 0x24 disable
    uint32_t buffer_low;
    uint32_t buffer_high;  // 0x80000000 marks a record-store write
    uint32_t flash_offset;
    uint32_t length;
    uint8_t status;  // what the firmware answered: 0 success
    bool clear_nvram;  // a read carrying the clear-NVRAM request
};

struct SecureLoad {
    uint32_t offset;
    uint32_t length;
    uint64_t buffer;  // the request's 64-bit buffer address (high word above the low)
    bool accepted;
};

struct SecureVerification {
    uint8_t mode;
    uint32_t operation;
    uint32_t capsule_size;
    bool accepted;
};

class FlashFirmware {
public:
    static constexpr uint64_t kWindowBase = 0xFF000000;
    static constexpr uint32_t kCapsuleCapacity = 0x1001000;

    SpiFlash chip;

    // Switches (from the profile, changeable by tests at any time).
    bool secure_flash_available = true;  // the information query says so
    bool verify_accepts = true;          // false: every verification is refused
    VerificationPolicy policy;           // the profile's verification policy
    std::set<uint32_t> refused_load_offsets;  // capsule chunks the load refuses
    // Under a policy that verifies ("signature", "reject"): what the flash functions
    // may erase and program, armed by a passed verification for the update that
    // follows it (up to its disable request).
    SecureFlashGuard guard;
    // The loaded capsule's verification covered an update that has ended: it is not
    // verified again until a capsule is loaded anew.
    bool capsule_spent = false;

    // What the firmware saw.
    std::vector<FlashRequest> requests;
    unsigned clear_nvram_requests = 0;
    bool enabled = false;  // between an enable and a disable request
    unsigned information_queries = 0;
    std::vector<SecureLoad> loads;
    // The capsule store, kCapsuleCapacity bytes from the first load on (null before):
    // fresh pages, zero until a load writes them.
    PageBytes capsule;
    // The store's bytes are kept across the board's resets without being zeroed (in
    // `capsule_spare` until this life's first load): the ranges [start, end) of
    // `capsule_stale` still hold an earlier life's bytes, which read as zero. A load
    // takes its range out; settle_capsule() zeroes what is left before the store is read.
    PageBytes capsule_spare;
    std::map<uint32_t, uint32_t> capsule_stale;
    void settle_capsule();
    // Counts the changes of the store's bytes (a load that changed them, a settle that
    // zeroed stale ones), kept across resets with the bytes and the last verdict: a
    // verification of an unchanged store under the same policy answers as the last one
    // did, without hashing the image again.
    uint64_t capsule_revision = 0;
    struct Verdict {
        uint64_t revision = 0;  // 0: none yet
        VerificationPolicy policy;
        bool passed = false;
        std::string why;
    } last_verdict;
    // The store's image hash, kept by the MiB across changes and resets (told of every
    // change of the store's bytes).
    RomDigest capsule_digest;
    std::vector<SecureVerification> verifications;
    // Writes through a mapping of the read-only window that were discarded.
    unsigned discarded_window_writes = 0;
    // Mappings of the window live now (a mapping made while none is live needs no
    // refresh: the window is kept equal to the chip).
    unsigned live_window_mappings = 0;
    // Whether the window holds the chip's bytes yet (it is filled on its first use).
    bool window_filled = false;
    // The chip's revision its saved state holds (SpiFlash::revision), 0 when none, and
    // the chip's mark (SpiFlash::mark) of the saved contents: made when they were put in
    // place on first use, or at the last save; 0 until then.
    uint64_t saved_revision = 0;
    unsigned saved_mark = 0;
    // The mark of the contents staged for the save in progress (they become the saved
    // ones when it is committed), 0 when none.
    unsigned staged_mark = 0;
    // Whether the chip holds what the state folder's flash file holds: its contents
    // came from it and no sector differs since (one rewritten with the same bytes is
    // unchanged). Such a chip is not saved again, nor hashed to learn that.
    bool holds_saved_state() const {
        return saved_revision != 0 &&
               (saved_revision == chip.revision() || (saved_mark != 0 && !chip.changed_since(saved_mark)));
    }

    // The published "WXTB" descriptor and its buffers; 0 when the profile has none.
    struct Buffers {
        uint32_t descriptor, data, function, information, load_request, load_data,
            verify_request;
    } wxtb{};

    // The window's storage, kept across the board's resets with the image it mirrors,
    // so that a reset puts back only the pages the last life touched.
    struct KeptWindow {
        PhysicalMemory::KeptStorage storage;
        uint64_t tag = 0;  // the image the storage mirrors, 0 when none known
        // From the window's first mapping on, its pages written (through a mapping or by
        // the board) are found by page protection, so an unmap compares only those with
        // the chip; where the watch cannot be armed (Windows builds, a sanitizer's own
        // fault handler) an unmap compares the whole mapping. Kept with the storage
        // across resets: arming and ending it protect all 4096 pages anew. (After the
        // storage: the watch ends before the storage it watches goes.)
        std::unique_ptr<WriteWatch> watch = std::make_unique<WriteWatch>();
    } kept_window;
};

}  // namespace vboard

#endif
