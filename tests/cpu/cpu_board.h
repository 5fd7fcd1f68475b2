// Board set-up and MSR traffic helpers shared by the CPU tuning tests.
#ifndef TESTS_CPU_CPU_BOARD_H
#define TESTS_CPU_CPU_BOARD_H

#include <cstdint>
#include <vector>

#include "support/fresh_board.h"
#include "vboard/devices/processor.h"

namespace cputest {

using testsupport::Fresh;
using vboard::Board;
using vboard::Json;

// Accesses of one register, in order.
inline std::vector<vboard::MsrAccess> AccessesOf(const Board &b, uint32_t index, bool writes) {
    std::vector<vboard::MsrAccess> out;
    for (const auto &a : b.msrs.log())
        if (a.index == index && a.write == writes) out.push_back(a);
    return out;
}

// Mailbox commands of one number, in order.
inline std::vector<vboard::MailboxCommand> CommandsOf(uint8_t command) {
    std::vector<vboard::MailboxCommand> out;
    for (const auto &c : vboard::Board::get().processor().commands())
        if (c.command == command) out.push_back(c);
    return out;
}

}  // namespace cputest

#endif
