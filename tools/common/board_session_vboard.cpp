// The tools' platform: the virtual board of this build. The only file of tools/ that
// knows vboard/.
#include "board_session.h"

#include <exception>

#include "vboard/board.h"
#include "vboard/devices/processor.h"

namespace tools {
namespace {

class BoardRegistry final : public ItemRegistry {
public:
    explicit BoardRegistry(const vboard::Registry &registry) : registry_(registry) {}
    size_t size() const override { return registry_.size(); }
    void info(size_t i, uint32_t descriptor[10]) const override { registry_.info(i, descriptor); }
    void get(size_t i, uint32_t status[8]) const override { registry_.get(i, status); }
    void set(size_t i, uint32_t status[8]) const override { registry_.set(i, status); }

private:
    const vboard::Registry &registry_;
};

class VirtualBoardSession final : public BoardSession {
public:
    explicit VirtualBoardSession(vboard::Board &board)
        : board_(board), registry_(board.registry), state_dir_(board.state_dir()) {}

    const std::string &state_dir() const override { return state_dir_; }
    bool save(std::string &error) override {
        if (state_dir_.empty()) return true;
        try {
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
    void forget_records() override {
        board_.ports.clear_log();
        board_.msrs.clear_log();
        board_.smi.clear_log();
        board_.memory.clear_log();
        board_.debug.reset(false);
        board_.events.clear();
        board_.host_callbacks.clear();
        board_.flash().requests.clear();
        board_.flash().loads.clear();
        board_.flash().verifications.clear();
        board_.acpi().provider_calls.clear();
        board_.global_lock().log.clear();
        board_.hw_monitor().log.clear();
        board_.hw_monitor().window_log.clear();
        board_.pch_gpio().log.clear();
        board_.processor().clear_commands();
        // The controller works on its last transaction until it completes: that one stays.
        std::vector<vboard::SmbusTransaction> &smbus = board_.smbus().log;
        if (smbus.size() > 1) smbus.erase(smbus.begin(), smbus.end() - 1);
        board_.smbus().protocol_errors.clear();
        board_.super_io().log.clear();
        board_.variable_service().calls.clear();
        board_.variables().requests.clear();
        board_.cmos().writes.clear();
    }
    uint64_t now_ms() const override { return board_.clock.now(); }
    void sleep_ms(uint32_t ms) override { board_.clock.sleep(ms); }
    uint32_t base_clock_khz() const override { return board_.processor().base_clock_khz(); }

private:
    vboard::Board &board_;
    BoardRegistry registry_;
    std::string state_dir_;
};

}  // namespace

std::unique_ptr<BoardSession> BoardSession::Open(const SessionOptions &options, std::string &error) {
    vboard::Board &board = vboard::Board::get();
    board.set_state_dir(options.state_dir);
    try {
        if (options.reset) board.nv_erase_all();
        if (!options.profile.empty())
            board.load_profile_file(options.profile);
        else
            board.reset();
    } catch (const std::exception &e) {
        error = std::string("board set-up failed: ") + e.what();
        return nullptr;
    }
    return std::make_unique<VirtualBoardSession>(board);
}

}  // namespace tools
