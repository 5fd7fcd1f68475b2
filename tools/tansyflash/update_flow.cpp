#include "update_flow.h"

#include <chrono>

#include "capsule_file.h"
#include "capsule_signing.h"
#include "exit_codes.h"
#include "result_codes.h"

namespace tansyflash {

namespace {

// The module's progress notifications reach the host through a plain function; the
// flow in progress is found here (one flow at a time, as the module allows).
struct ProgressContext {
    const FlowProgress *progress;
    const uint32_t *left;
    uint32_t total;
};
ProgressContext *g_progress = nullptr;

void CDECLCALL on_flash_command(FlashCommandRecord) {
    if (!g_progress || !*g_progress->progress || g_progress->total == 0) return;
    const uint32_t left = *g_progress->left;
    (*g_progress->progress)(left > g_progress->total ? 0 : g_progress->total - left, g_progress->total);
}

// The flash's contents as the flow found them, kept by the session until the flow ends.
struct FlashMark {
    tools::BoardSession &session;
    unsigned mark;
    ~FlashMark() { session.drop_flash_mark(mark); }
};

FlowResult &finish(FlowResult &r, FlowOutcome outcome, int exit_code, const std::string &problem = "") {
    r.outcome = outcome;
    r.exit_code = exit_code;
    if (!problem.empty()) r.problem = problem;
    return r;
}

ModuleCall call_record(const UpdateModule &m, const char *call, uint32_t result) {
    return {call, result, m.message_text()};
}

}  // namespace

const char *outcome_word(FlowOutcome outcome) {
    switch (outcome) {
    case FlowOutcome::Checked: return "checked";
    case FlowOutcome::DryRun: return "dry-run";
    case FlowOutcome::Updated: return "updated";
    case FlowOutcome::RefusedFile:
    case FlowOutcome::RefusedIdentity:
    case FlowOutcome::RefusedBackup:
    case FlowOutcome::RefusedByModule:
    case FlowOutcome::NotWritten: return "refused";
    case FlowOutcome::FailedWrite:
    case FlowOutcome::FailedVerify:
    case FlowOutcome::FailedSave: break;
    }
    return "failed";
}

FlowResult run_flow(tools::BoardSession &session, const UpdateModule &m, const FlowRequest &q,
                    const FlowProgress &progress) {
    FlowResult r;
    r.policy = session.signature_policy();
    FileBuffer capsule;
    std::string problem;
    if (!load_capsule(q.capsule_path, capsule, problem))
        return finish(r, FlowOutcome::RefusedFile, tools::kExitRefused, problem);
    uint8_t *image = capsule_image(capsule);
    if (!image)
        return finish(r, FlowOutcome::RefusedFile, tools::kExitRefused,
                      q.capsule_path + ": its header puts the image outside the file");

    // For this board? The module compares the identity of the firmware in the flash
    // only; the capsule's own is compared here, before anything is asked of it.
    const uint8_t *flash = session.flash_bytes();  // the chip as it is at each moment
    const FlashMark before{session, session.mark_flash()};  // whether the flow changed it
    const std::vector<tools::FlashArea> areas = session.flash_areas();
    r.identity_compared = true;
    r.flash_identity = find_identity(flash, tools::BoardSession::kFlashSize);
    r.capsule_identity = find_identity(image, tools::kRomImageSize);
    if (!same_platform(r.capsule_identity, r.flash_identity)) {
        if (!q.force)
            return finish(r, FlowOutcome::RefusedIdentity, tools::kExitRefused,
                          r.flash_identity.found ? "the capsule's image is not for this board"
                                                 : "the board's flash holds no identity block to compare with");
        r.forced = true;
    }

    *m.caller_id = q.caller;
    void *callback = reinterpret_cast<void *>(&on_flash_command);
    const uint32_t checked = m.check(capsule.data(), callback, q.flags);
    r.calls.push_back(call_record(m, "check", checked));
    if (checked != 0) return finish(r, FlowOutcome::RefusedByModule, tools::kExitRefused);
    r.blocks = *m.block_count;
    if (!q.write) return finish(r, FlowOutcome::Checked, tools::kExitDone);
    if (q.dry_run) {
        r.would_write = compare_areas(areas, flash, image, read_by_module, 0);
        r.written = blocks_written(areas, session.flash_writes());
        return finish(r, FlowOutcome::DryRun, tools::kExitDone);
    }

    // The way back, kept before the first block is written.
    if (!session.state_dir().empty() && !session.backup_flash(q.keep_backups, r.backup, problem))
        return finish(r, FlowOutcome::RefusedBackup, tools::kExitRefused,
                      "no backup of the flash could be kept (" + problem + ")");

    const FlowProgress *fn = &progress;
    ProgressContext context{fn, m.block_count, r.blocks};
    g_progress = &context;
    const auto started = std::chrono::steady_clock::now();
    const uint32_t result = m.update(capsule.data(), callback, q.flags);
    r.elapsed_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    g_progress = nullptr;
    r.calls.push_back(call_record(m, "update", result));
    if (result != 0 && result != kResultFlashWriteFailed)
        return finish(r, FlowOutcome::RefusedByModule, tools::kExitRefused);

    // Read back every area the update writes (the image as the module left it: the
    // records it carries over from the flash are in it) and keep what was written.
    r.written = blocks_written(areas, session.flash_writes());
    const uint32_t effective_flags = (q.caller & 0xFFFF) == 0 ? 0 : q.flags;  // caller 0: no flags
    r.verified = compare_areas(areas, flash, image, written_by_update, effective_flags);
    const bool changed = session.flash_changed_since(before.mark);
    std::string save_error;
    const bool saved = session.save(save_error);  // writes only what changed

    if (result == kResultFlashWriteFailed)
        finish(r, FlowOutcome::FailedWrite, tools::kExitFailedAfterChange);
    else if (!differing_names(r.verified).empty())
        changed ? finish(r, FlowOutcome::FailedVerify, tools::kExitFailedAfterChange)
                : finish(r, FlowOutcome::NotWritten, tools::kExitRefused);
    else
        finish(r, FlowOutcome::Updated, tools::kExitDone);
    if (!saved) {
        const std::string what = "the board's state could not be saved: " + save_error;
        if (r.outcome == FlowOutcome::Updated)
            finish(r, FlowOutcome::FailedSave, tools::kExitFailedAfterChange, what);
        else
            r.problem = what;
    }
    return r;
}

}  // namespace tansyflash
