// The update flow of a capsule, as a plain function over a board session and the
// loaded module: the tool's guards (one whole capsule, for this board), the module's
// check, a backup of the flash, the module's update with progress, the read-back of
// every area the update writes, and the state saved. It prints nothing: the result
// says what happened, and the caller's output layer tells the user (tansyflash's
// terminal and JSON output; a web host the same way).
#ifndef TANSYFLASH_UPDATE_FLOW_H
#define TANSYFLASH_UPDATE_FLOW_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "board_session.h"
#include "flash_areas.h"
#include "identity_block.h"
#include "update_module.h"

namespace tansyflash {

struct FlowRequest {
    std::string capsule_path;
    bool write = false;    // false: the check only
    bool dry_run = false;  // with write: the check, then what an update would rewrite
    bool force = false;    // go on after the identity comparison found another board
    uint32_t caller = 0x0100;
    uint32_t flags = 0;
    unsigned keep_backups = 3;
};

// Called as the module writes: blocks done of the validation total.
using FlowProgress = std::function<void(uint32_t done, uint32_t total)>;

struct ModuleCall {
    std::string call;  // "check", "update"
    uint32_t result;
    std::string message;  // ZEPH_message after the call, verbatim
};

enum class FlowOutcome {
    Checked,          // the check passed (nothing written)
    DryRun,           // the check passed; what an update would rewrite is listed
    Updated,          // written, read back equal, saved
    RefusedFile,      // the file is not one whole capsule
    RefusedIdentity,  // the capsule's image is for another board
    RefusedBackup,    // no backup of the flash could be kept
    RefusedByModule,  // the module refused before writing
    NotWritten,       // the update call returned without writing
    FailedWrite,      // the module could not write every block
    FailedVerify,     // the flash read back differs from the image
    FailedSave,       // written, but the board's state could not be saved
};

struct FlowResult {
    FlowOutcome outcome = FlowOutcome::RefusedFile;
    int exit_code = 0;  // tools/common/exit_codes.h
    std::string problem;  // refusals and failures: what was found, and what to do
    std::vector<ModuleCall> calls;
    bool identity_compared = false, forced = false;
    Identity capsule_identity, flash_identity;
    tools::SignaturePolicy policy;
    uint32_t blocks = 0;   // the validation total
    std::string backup;    // the backup kept before writing
    std::vector<AreaDiff> would_write;  // dry run: blocks that differ from the flash
    std::vector<AreaBlocks> written;    // blocks the firmware wrote, by area
    std::vector<AreaDiff> verified;     // after writing: the areas the update writes
    double elapsed_seconds = 0;         // of the update call
};

FlowResult run_flow(tools::BoardSession &session, const UpdateModule &module, const FlowRequest &request,
                    const FlowProgress &progress);

// One word per outcome for scripts: "checked", "dry-run", "updated", "refused", "failed".
const char *outcome_word(FlowOutcome outcome);

}  // namespace tansyflash

#endif
