// The board every test starts from: the built-in profile with a test's overrides
// merged over it, every device back at power-on.
#ifndef TESTS_SUPPORT_FRESH_BOARD_H
#define TESTS_SUPPORT_FRESH_BOARD_H

#include "vboard/board.h"

namespace testsupport {

using vboard::Board;
using vboard::Json;

inline Board &Fresh(const Json &overrides = Json::object()) {
    Board &b = Board::get();
    b.reset(overrides);
    return b;
}
inline Board &Fresh(const char *overrides) { return Fresh(Json::parse(overrides)); }

}  // namespace testsupport

#endif
