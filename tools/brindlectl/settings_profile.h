// Settings profiles: every settable item's value written to a JSON file, and set back
// from one. The file:
//   { "format": "brindlectl settings", "version": 1,
//     "items": [ { "id": "0x10080003", "label": "Fast Boot", "value": "Auto" },
//                { "id": "0x13060040", "label": "RGB LED S0 Switch", "value": 1 }, ... ] }
// "value" is an option's label for choice items, the actual value (minimum +
// position * step) for items with a range, the bare number otherwise; list items carry
// "data" (hex bytes) instead. Import finds items by id; the label is for people.
#ifndef BRINDLECTL_SETTINGS_PROFILE_H
#define BRINDLECTL_SETTINGS_PROFILE_H

#include <string>

#include "board_session.h"

namespace brindlectl {

enum class ImportResult {
    Done,        // every entry set, or already as in the file
    Refused,     // a bad file or entry: nothing was changed
    RolledBack,  // a set failed: what had been changed was put back
};

// Writes the profile to `file` ("-": standard output). False with a message on stderr.
bool export_settings(tools::BoardSession &board, const std::string &file, bool json);

// Checks every entry first (known id, settable, value in range), then sets the ones
// that differ with OPERATION_SAVE (and OPERATION_APPLY with `apply`), in file order.
// Saves the board's state afterwards when it keeps one.
ImportResult import_settings(tools::BoardSession &board, const std::string &file, bool apply, bool json);

}  // namespace brindlectl

#endif
