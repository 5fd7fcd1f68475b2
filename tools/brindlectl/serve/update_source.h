// What the web host asks of the firmware update module: its identity and the update
// policy, the check of a capsule, and the update itself with progress fed by the
// module's flash notifications and an honest outcome (done; refused, nothing written;
// failed after writing began). Over tansyflash's update flow (its size and identity
// guards, the backup, the module's check and update, the read-back after writing) and
// the update module of this build's width (Tansy32) loaded beside the item module on
// the same board; the server calls it with the board lock held.
#ifndef BRINDLECTL_SERVE_UPDATE_SOURCE_H
#define BRINDLECTL_SERVE_UPDATE_SOURCE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "board_session.h"

namespace serve {

using Json = nlohmann::ordered_json;

// One capsule: the 4 KiB header and the 16 MiB image.
constexpr size_t kCapsuleBytes = 0x1001000;

enum class Outcome { Done, Refused, Failed };
const char *outcome_name(Outcome outcome);  // "done", "refused", "failed"

struct CheckVerdict {
    bool ok = false;
    uint32_t result = 0;
    std::string result_name;  // the module's result name ("success", "ZEPH_ERR_..."), or the guard's
    std::string message;      // the module's own words
    uint32_t blocks = 0;      // blocks the update will visit
};

struct UpdateResult {
    Outcome outcome = Outcome::Refused;
    uint32_t result = 0;
    std::string result_name, message;
    std::string words;   // the closing words for a person
    std::string backup;  // the backup file's path, when one was made
    uint32_t blocks = 0;
};

// Blocks done of the total, from inside the update.
using ProgressFn = std::function<void(uint32_t done, uint32_t total)>;

class UpdateSource {
public:
    // Loads the update module; null with `error` naming what failed.
    static std::unique_ptr<UpdateSource> Load(tools::BoardSession &board, const std::string &explicit_path,
                                              std::string &error);
    virtual ~UpdateSource() = default;

    virtual Json identity() = 0;
    virtual Json policy() = 0;
    // Nothing is written. A capsule of the wrong size is refused before the module sees it.
    virtual CheckVerdict check(const std::vector<uint8_t> &capsule) = 0;
    // Backup, check, then the update; the board's state is saved when anything was written.
    virtual UpdateResult update(const std::vector<uint8_t> &capsule, const ProgressFn &progress) = 0;
};

}  // namespace serve

#endif
