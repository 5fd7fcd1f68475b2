// Settings profiles: every settable item's value in a JSON file, and the file checked
// entry by entry before anything is set. The file (version 2):
//   { "format": "brindlectl settings", "version": 2, "units": "...",
//     "items": [ { "id": "0x10080003", "label": "Fast Boot", "family": "choice",
//                  "value": "Auto", "text": "Auto", "raw": 1 },
//                { "id": "0x0302001B", "label": "DRAM Voltage", "family": "board voltage",
//                  "value": "1200mV", "text": "1.200 V", "raw": 40 }, ... ] }
// "value" is what set takes (with its unit); "raw" the value word (a position for ranges
// and choices), used when "value" is left out. Import finds items by id; a label that
// names another item refuses the file. Version 1 files (actual values without units,
// list bytes in "data") are still read. Nothing here prints.
#ifndef BRINDLECTL_SETTINGS_PROFILE_H
#define BRINDLECTL_SETTINGS_PROFILE_H

#include <optional>
#include <string>
#include <vector>

#include "change.h"
#include "family.h"

namespace brindlectl {

constexpr const char *kProfileFormat = "brindlectl settings";
constexpr int kProfileVersion = 2;

// The profile of every settable item; `skipped` gets the items left out and why.
Json export_profile(const tools::ItemRegistry &registry, const Catalogue &catalogue, Json &skipped);

struct ProfileEntry {
    const ItemView *item = nullptr;
    std::string asked;  // the value as the file gives it
    Change change;
    Reading before;
    bool unchanged = false;  // the item already reads what the entry asks
};

// Checks the whole profile; false with one line per bad entry ("entry 3: ...").
bool check_profile(const tools::ItemRegistry &registry, const Catalogue &catalogue, const Json &profile,
                   std::vector<ProfileEntry> &entries, std::vector<std::string> &errors);

// What setting a checked profile did: the changes made, the set that failed (the
// others after it were not tried), and, after a failure, each earlier change put back
// to what it read before, newest first.
struct PutBack {
    const ItemView *item = nullptr;
    std::string value;  // what it read before, in its units
    bool ok = false;
};
struct ProfileApplied {
    std::vector<Outcome> done;
    std::optional<Outcome> failed;
    size_t same = 0;  // entries the items already read
    std::vector<PutBack> restored;
    bool all_restored = true;
};

// Sets every checked entry that differs with `operation`, in order; at the first set
// answered other than OK, puts back what it had changed. The state is not saved here.
ProfileApplied apply_profile(const tools::ItemRegistry &registry, const Catalogue &catalogue,
                             const std::vector<ProfileEntry> &entries, uint32_t operation);

}  // namespace brindlectl

#endif
