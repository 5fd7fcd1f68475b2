// The tools' platform: the virtual board of this build. The only file of tools/ that
// knows vboard/.
#include "board_session.h"

#include <cstring>
#include <exception>

#include "vboard/board.h"
#include "vboard/core/durable_files.h"
#include "vboard/firmware/firmware_image.h"
#include "vboard/firmware/flash_firmware.h"
#include "vboard/firmware/key_fingerprint.h"
#include "vboard/devices/processor.h"

namespace tools {
namespace {

class BoardRegistry final : public ItemRegistry {
public:
    // Keeps a reference to the board's registry and copies no items, so what a module registers
    // after the session was opened shows up in the next call. The board must therefore outlive
    // this adapter; the tools' board is never deleted.
    explicit BoardRegistry(const vboard::Registry &registry) : registry_(registry) {}
    size_t size() const override { return registry_.size(); }
    void info(size_t i, uint32_t descriptor[10]) const override { registry_.info(i, descriptor); }
    void get(size_t i, uint32_t status[8]) const override { registry_.get(i, status); }
    void set(size_t i, uint32_t status[8]) const override { registry_.set(i, status); }

private:
    const vboard::Registry &registry_;
};

// A thin face over the one board of the process: each call goes to the board or to a part of it,
// and board types are turned into the tools' own types here. The session owns the folder lock but
// not the board, which stays in place when the session is destroyed.
class VirtualBoardSession final : public BoardSession {
public:
    // Expects a board that is already built with its state folder set, because the folder's name
    // is copied here. Open meets this by constructing the session as its last step.
    VirtualBoardSession(vboard::Board &board, std::unique_ptr<vboard::durable::FileLock> lock)
        : board_(board), registry_(board.registry), state_dir_(board.state_dir()), lock_(std::move(lock)) {}

    const std::string &state_dir() const override { return state_dir_; }
    bool save(std::string &error) override {
        if (state_dir_.empty()) return true;
        try {
            // The board reports a failed save by throwing, while the tools expect false and a
            // text, so the exception is turned into that here and does not reach the caller.
            board_.save_state();
        } catch (const std::exception &e) {
            error = e.what();
            return false;
        }
        return true;
    }
    const ItemRegistry &registry() const override { return registry_; }
    std::string debug_text() const override { return board_.debug.text(); }
    void echo_debug(bool on) override { board_.debug.set_echo(on); }
    std::vector<std::string> events() const override { return board_.events; }
    void forget_records() override { board_.forget_records(); }
    uint64_t now_ms() const override { return board_.clock.now(); }
    void sleep_ms(uint32_t ms) override { board_.clock.sleep(ms); }
    uint32_t base_clock_khz() const override { return board_.processor().base_clock_khz(); }

    const uint8_t *flash_bytes() const override { return board_.flash().chip.data(); }
    unsigned mark_flash() override { return board_.flash().chip.mark(); }
    bool flash_changed_since(unsigned mark) const override { return board_.flash().chip.changed_since(mark); }
    void drop_flash_mark(unsigned mark) override { board_.flash().chip.drop_mark(mark); }
    std::vector<FlashArea> flash_areas() const override {
        std::vector<FlashArea> areas;
        // Copied field by field into the tools' own type, so callers need no board header.
        for (const vboard::FlashArea &a : vboard::flash_areas()) areas.push_back({a.name, a.offset, a.size});
        return areas;
    }
    std::vector<FlashWrite> flash_writes() const override {
        constexpr uint8_t kWriteCommand = 0x23;  // the flash function interface's write
        std::vector<FlashWrite> writes;
        // Requests with another command or a nonzero status are left out, and the rest keep the
        // log's order. The list is built anew from the log at each call, so a caller that needs it
        // later must keep its own copy.
        for (const vboard::FlashRequest &r : board_.flash().requests)
            if (r.command == kWriteCommand && r.status == 0) writes.push_back({r.flash_offset, r.length});
        return writes;
    }
    SignaturePolicy signature_policy() const override {
        const vboard::VerificationPolicy &p = board_.flash().policy;
        switch (p.kind) {
        case vboard::VerificationPolicy::Reject: return {SignaturePolicy::Reject, ""};
        case vboard::VerificationPolicy::Signature:
            return {SignaturePolicy::Signature, vboard::public_key_fingerprint(p.public_key_pem)};
        // Accept shares the return after the switch, which also takes a kind outside the listed
        // ones. Without a default label, a compiler that warns about unhandled enumerators can
        // point here when a kind is added.
        case vboard::VerificationPolicy::Accept: break;
        }
        return {SignaturePolicy::Accept, ""};
    }
    bool program_chip(const std::vector<uint8_t> &image, std::string &error) override {
        vboard::SpiFlash &chip = board_.flash().chip;
        // Must come before the loop, which reads kFlashSize bytes from the image without any
        // further check.
        if (image.size() != kFlashSize) {
            error = "the image is " + std::to_string(image.size()) + " bytes, the chip " + std::to_string(kFlashSize);
            return false;
        }
        // Goes through the chip one sector at a time. This relies on kFlashSize being a whole
        // number of sectors; otherwise the last compare would run past the end of both buffers.
        for (uint32_t at = 0; at < kFlashSize; at += vboard::SpiFlash::kSectorSize) {
            // A sector that already holds the wanted bytes is neither erased nor programmed, so
            // writing the same image twice changes nothing the second time.
            if (std::memcmp(chip.data() + at, image.data() + at, vboard::SpiFlash::kSectorSize) == 0) continue;
            // Erase comes first because programming flash only clears bits; a failed erase skips
            // the programming. Sectors handled before a failure keep their new contents, as
            // nothing is rolled back, so after false the chip may hold a mix of old and new image.
            if (!chip.erase(at, vboard::SpiFlash::kSectorSize) ||
                !chip.program(at, image.data() + at, vboard::SpiFlash::kSectorSize)) {
                error = "the chip's sector at " + vboard::hex(at) + " did not take the image";
                return false;
            }
        }
        return true;
    }
    std::vector<std::string> flash_backups() const override {
        return board_.state_store().backups(kFlashBlob);
    }
    bool snapshot_state(const std::string &to, std::string &error) override {
        return board_.state_store().snapshot(to, error);
    }
    bool backup_flash(unsigned keep, std::string &path, std::string &error) override {
        vboard::StateStore &store = board_.state_store();
        const vboard::FlashFirmware &fw = board_.flash();
        // A chip unchanged since its state was read holds the committed file's bytes:
        // their checksum is known.
        const std::string known = fw.holds_saved_state() ? store.committed_sha256(kFlashBlob) : std::string();
        if (!known.empty()) return store.keep_backup(kFlashBlob, fw.chip.contents(), known, keep, path, error);
        return store.keep_backup(kFlashBlob, fw.chip.contents(), keep, path, error);
    }

private:
    // The same name must be used for listing, checksum and backup, or backup_flash would keep
    // files that flash_backups does not list.
    static constexpr const char *kFlashBlob = "flash";  // the flash's blob in the board's store
    vboard::Board &board_;
    BoardRegistry registry_;
    std::string state_dir_;
    // Held only for its lifetime: no method uses it, but dropping it would let another run into
    // the state folder while this session is open.
    std::unique_ptr<vboard::durable::FileLock> lock_;
};

// The board of the tools' sessions: made once for the process and built by each session
// from its own profile and state (a board built first at the default profile would be
// built twice per run), then kept, like the default board, for the platform libraries'
// calls while the process exits.
vboard::Board &session_board() {
    // Allocated once and never deleted, so no destructor runs at exit while other libraries may
    // still call the board. As every session gets this same object, opening a second one rebuilds
    // the board under the first: keep one session open at a time.
    static vboard::Board *board = new vboard::Board(vboard::Board::Unbuilt{});
    return *board;
}

}  // namespace

// Runs in a fixed order: lock the folder, point the board at it, erase if asked, build, check the
// flash, make the board active. Each early return destroys the local lock object along with the
// attempt, and on success the lock moves into the session.
std::unique_ptr<BoardSession> BoardSession::Open(const SessionOptions &options, std::string &error) {
    // One run at a time in a state folder, from before its state is read until the
    // session ends.
    auto lock = std::make_unique<vboard::durable::FileLock>();
    if (!options.state_dir.empty()) {
        // The lock file lies inside the state folder, so the folder has to exist before the lock
        // can be taken. A volatile session skips both and carries a lock that was never acquired.
        if (!vboard::durable::make_folder(options.state_dir, error)) {
            // make_folder has already put its reason into the text; this only adds in front what
            // the folder was for.
            error = "state folder " + error;
            return nullptr;
        }
        const std::string holder = options.holder.empty() ? std::string("a tool") : options.holder;
        if (!lock->acquire(options.state_dir + "/lock", holder, options.lock_wait_ms, error)) return nullptr;
    }
    vboard::Board &board = session_board();
    // Set before the erase and the build, which both work on the state of the board's current
    // folder. The board may still carry the folder of an earlier session.
    board.set_state_dir(options.state_dir);
    try {
        // Has to precede the build, or the board would start from the state that was to be
        // forgotten.
        if (options.reset) board.nv_erase_all();
        if (!options.profile.empty())
            board.load_profile_file(options.profile);
        else
            board.reset();
        // The saved flash checked now, before a module can read it.
        if (options.uses_flash) board.flash().chip.data();
    } catch (const std::exception &e) {
        error = std::string("board set-up failed: ") + e.what();
        return nullptr;
    }
    // Reached only when set-up succeeded; a board that failed to build is not made active here.
    board.make_active();
    return std::make_unique<VirtualBoardSession>(board, std::move(lock));
}

}  // namespace tools
