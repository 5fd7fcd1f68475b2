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
};

class BoardSession {
public:
    // Builds the board once from the profile and the saved state. Null with `error`
    // naming what failed (the file, the field, the reason).
    static std::unique_ptr<BoardSession> Open(const SessionOptions &options, std::string &error);
    virtual ~BoardSession() = default;

    virtual const std::string &state_dir() const = 0;

    // Saves the board's non-volatile state (variables, flash) to the state folder.
    // False with `error` naming the file and the reason; a volatile session saves nothing
    // and answers true.
    virtual bool save(std::string &error) = 0;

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
    // does not grow without end. The board's state is untouched.
    virtual void forget_records() = 0;

    // The platform's clock in milliseconds (virtual on the board), and a wait on it.
    virtual uint64_t now_ms() const = 0;
    virtual void sleep_ms(uint32_t ms) = 0;

    // The processor's base clock in kHz (for showing ratios as frequencies).
    virtual uint32_t base_clock_khz() const = 0;
};

}  // namespace tools

#endif
