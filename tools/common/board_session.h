// The one seam between the host tools and the platform the deliverables run on. A tool
// opens a session (a board from a profile, its saved state from a folder), loads its
// module, talks to the module through the module's own exports and the host registry,
// and saves the state at the end. Today the only platform is the virtual board
// (board_session_vboard.cpp); a real-hardware platform plugs in here and nowhere else.
#ifndef TOOLS_COMMON_BOARD_SESSION_H
#define TOOLS_COMMON_BOARD_SESSION_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tavrel.h"

namespace tools {

// The host's item registry: what the module registered, in order.
class ItemRegistry {
public:
    virtual ~ItemRegistry() = default;
    virtual size_t size() const = 0;
    virtual void info(size_t i, uint32_t descriptor[10]) const = 0;
    virtual void get(size_t i, uint32_t status[8]) const = 0;
    virtual void set(size_t i, uint32_t status[8]) const = 0;
};

struct SessionOptions {
    std::string profile;    // --board FILE merged over the built-in board; empty: none
    std::string state_dir;  // the saved state; empty: volatile (nothing loaded or saved)
    bool reset = false;     // forget the saved state before the board is built
    // Who this run is, written into the state folder's lock for a second run to show
    // ("tansyflash update").
    std::string holder{};
    // How long Open waits for another run to release the state folder.
    unsigned lock_wait_ms = 5000;
    // Whether the run looks at the flash. Then the saved flash file's content is
    // checked against its checksum at set-up, and a damaged one is refused there; a run
    // that never reads the flash leaves that to the first run that does.
    bool uses_flash = true;
};

// One area of the board's flash layout.
struct FlashArea {
    std::string name;
    uint32_t offset, size;
};

// One write request the firmware carried out on the flash (successfully), in order.
struct FlashWrite {
    uint32_t offset, length;
};

// How the board's secure flash verifies a capsule before it is written.
struct SignaturePolicy {
    enum Kind { Accept, Reject, Signature } kind = Accept;
    std::string key_fingerprint;  // Signature: "SHA256:..." of the trusted public key
};

class BoardSession {
public:
    // Locks the state folder for this run (waiting up to `lock_wait_ms` for another
    // run), then builds the board once from the profile and the saved state. Null with
    // `error` naming what failed (the file, the field, the reason, who holds the lock).
    // The lock is held until the session ends.
    static std::unique_ptr<BoardSession> Open(const SessionOptions &options, std::string &error);
    virtual ~BoardSession() = default;

    static constexpr uint32_t kFlashSize = 0x1000000;

    virtual const std::string &state_dir() const = 0;

    // Saves the board's non-volatile state (variables, flash) to the state folder.
    // False with `error` naming the file and the reason; a volatile session saves nothing
    // and answers true.
    virtual bool save(std::string &error) = 0;
    // Puts the saved state, as the last save left it, into the new folder `to`, so that
    // a later run on `to` sees exactly it whatever other runs do meanwhile. False with
    // `error`.
    virtual bool snapshot_state(const std::string &to, std::string &error) = 0;

    // The host registry the loaded module registered its items with.
    virtual const ItemRegistry &registry() const = 0;

    // The debug stream the module writes (OutputDebugStringA), all of it so far, and
    // whether it is also echoed to stderr as it comes.
    virtual std::string debug_text() const = 0;
    virtual void echo_debug(bool on) = 0;
    // Things the firmware swallowed silently that a user should hear about, a line each.
    virtual std::vector<std::string> events() const = 0;
    // Forgets what the platform recorded so far (the virtual board logs every port, MSR,
    // SMI, mapping and flash request, and the debug stream), so a host that runs for long
    // does not grow without end. The board's state is untouched. flash_writes() reads the
    // flash request log, so a host calls this only between whole updates: the web host
    // runs every update (its writes and their read-back) inside one call under its board
    // lock, and forgets the records under the same lock.
    virtual void forget_records() = 0;

    // The platform's clock in milliseconds (virtual on the board), and a wait on it.
    virtual uint64_t now_ms() const = 0;
    virtual void sleep_ms(uint32_t ms) = 0;

    // The processor's base clock in kHz (for showing ratios as frequencies).
    virtual uint32_t base_clock_khz() const = 0;

    // The flash, for the tools' guards, backups and read-back checks: the whole chip
    // (kFlashSize bytes, the descriptor and ME region included), as it is at every
    // moment the session lasts (not a copy).
    virtual const uint8_t *flash_bytes() const = 0;
    // Marks the flash's contents as they are now (kept lazily: only sectors that change
    // afterwards are copied), for flash_changed_since(), until drop_flash_mark().
    virtual unsigned mark_flash() = 0;
    // Whether any byte of the flash differs from what it held at the mark.
    virtual bool flash_changed_since(unsigned mark) const = 0;
    virtual void drop_flash_mark(unsigned mark) = 0;
    // The board's flash areas, in flash order.
    virtual std::vector<FlashArea> flash_areas() const = 0;
    // The write requests the firmware carried out since the session began.
    virtual std::vector<FlashWrite> flash_writes() const = 0;
    virtual SignaturePolicy signature_policy() const = 0;
    // Writes `image` (kFlashSize bytes) straight into the chip, as an external flash
    // programmer does: neither the update module nor the firmware takes part. The
    // sectors that differ are erased and programmed. False with `error` when a sector
    // will not erase or program.
    virtual bool program_chip(const std::vector<uint8_t> &image, std::string &error) = 0;

    // Backups of the flash image in the state folder (backups/), oldest first.
    virtual std::vector<std::string> flash_backups() const = 0;
    // Keeps the flash image as it is now as the newest backup (the newest `keep` stay)
    // and answers its path. False with `error`; a volatile session keeps none.
    virtual bool backup_flash(unsigned keep, std::string &path, std::string &error) = 0;
};

}  // namespace tools

#endif
