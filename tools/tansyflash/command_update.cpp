// check and update: the update flow (update_flow.h) with its result told to the user.
#include <cstring>

#include "area_report.h"
#include "commands.h"
#include "exit_codes.h"
#include "progress_bar.h"
#include "result_codes.h"

namespace tansyflash {

namespace {

// Shared by the dry run, the update call that wrote nothing and the closing refusal line. It suits
// only outcomes where the flash was not touched.
const char *const kUnchanged = "nothing was written; the board is unchanged";

// A block that was not found becomes JSON null, not an object with empty fields.
Json identity_json(const Identity &id) {
    if (!id.found) return nullptr;
    return {{"board", id.board}, {"maker", id.maker}, {"platform_code", id.platform}, {"type", id.type}};
}

// The two identity blocks side by side, each field marked where they differ.
void print_identities(const FlowResult &r) {
    const Identity &a = r.capsule_identity, &b = r.flash_identity;
    struct Row {
        const char *label;
        std::string capsule, flash;
    };
    // When a side has no block, its whole column reads "(none found)". If only one side lacks it,
    // the rows differ and are marked; if both do, the texts are equal and no row is marked.
    auto shown = [](const Identity &id, const std::string &value) { return id.found ? value : "(none found)"; };
    const Row rows[] = {
        {"board", shown(a, a.board), shown(b, b.board)},
        {"maker", shown(a, a.maker), shown(b, b.maker)},
        {"platform code", shown(a, a.platform), shown(b, b.platform)},
        {"type", shown(a, std::to_string(a.type)), shown(b, std::to_string(b.type))},
    };
    out.important("identity block   the capsule's image          this board's flash");
    for (const Row &row : rows) {
        // A row whose values fit their columns takes 74 characters, or 85 with the mark. The
        // widths are minimums, so longer values push the columns along, and snprintf cuts the line
        // at 159 characters. The mark compares the full strings, not the cut text.
        char text[160];
        std::snprintf(text, sizeof text, "  %-14s %-28s %-28s%s", row.label, row.capsule.c_str(), row.flash.c_str(),
                      row.capsule != row.flash ? " <- differs" : "");
        out.important(text);
    }
}

// The module refused because the firmware now in the flash is not this board's own.
bool foreign_flash(uint32_t result) {
    return result == 0x80000001 || result == 0x80000002 || result == 0x80000004 || result == 0x80000005 ||
           result == 0x80000010;
}

// The last entry is also what command_restore picks when it gets no argument, so the backup named
// here is the one that command would use. With no backups the hint shows the form with a file
// argument instead.
std::string restore_hint(const tools::BoardSession &session) {
    const std::vector<std::string> backups = session.flash_backups();
    return backups.empty() ? std::string("`tansyflash restore BACKUP` puts a saved image back")
                           : "`tansyflash restore` puts back the newest backup, " + backups.back();
}

// Whether the flash's identity block is not the one the module is built for (its
// exported board identifier and maker): then the flash is what needs putting right.
bool flash_is_foreign(const FlowResult &r, const UpdateModule &m) {
    const char *board = static_cast<const char *>(m.symbol("ZEPH_mb"));
    const char *maker = static_cast<const char *>(m.symbol("ZEPH_customer"));
    // A flash without an identity block counts as foreign whether or not the module exports the
    // two symbols. If a symbol is missing but the block was found, there is nothing to compare it
    // with and the answer is false.
    if (!board || !maker || !r.flash_identity.found) return !r.flash_identity.found;
    // The bounds 24 and 8 are the widths command_info uses for the same two symbols; keep them in
    // step.
    return r.flash_identity.board != std::string(board, strnlen(board, 24)) ||
           r.flash_identity.maker != std::string(maker, strnlen(maker, 8));
}

// Works in two stages. The part before the switch reports whatever the flow filled in, whichever
// way it ended. The switch then gives the closing message: a case that returns has set its own
// outcome, while a case that breaks falls to the shared line saying nothing was written. A new
// outcome that may have changed the flash must therefore return.
void report_flow(const FlowResult &r, const FlowRequest &q, const tools::BoardSession &session,
                 const UpdateModule &m) {
    if (r.identity_compared)
        out.report["identity"] = {{"capsule", identity_json(r.capsule_identity)},
                                  {"flash", identity_json(r.flash_identity)},
                                  {"same", same_platform(r.capsule_identity, r.flash_identity)},
                                  {"forced", r.forced}};
    if (!r.backup.empty()) out.report["backup"] = r.backup;
    if (!r.problem.empty()) out.report["problem"] = r.problem;
    if (!r.calls.empty()) out.report["blocks"] = r.blocks;
    if (r.outcome == FlowOutcome::DryRun) {
        Json would = Json::object();
        std::string text;
        // Only areas that were compared and differ go into would_write and the printed line; the
        // complete list, with the equal and uncompared ones, goes into the report as areas.
        for (const AreaDiff &a : r.would_write)
            if (a.compared && a.differing) {
                would[a.name] = a.differing;
                text += " " + a.name + " " + std::to_string(a.differing);
            }
        out.report["dry_run"] = true;
        out.report["would_write"] = would;
        out.report["areas"] = areas_json(r.would_write);
        out.line("blocks that differ from the flash (an update rewrites them):%s\n", text.empty() ? " none" : text.c_str());
        out.line("(an update also rewrites the NVRAM areas it erases, the record store's last\n"
                 " block, and FV_US_MAIN's first and last blocks and its signature)\n");
    }
    // A flow that ended with its first module call gets no written line, since that call only
    // checks. A dry run gets one anyway, to show that nothing was written.
    if (r.outcome == FlowOutcome::DryRun || r.calls.size() > 1) print_written(r.written);
    if (!r.verified.empty()) {
        out.report["verified"] = areas_json(r.verified);
        const std::vector<std::string> differ = differing_names(r.verified);
        size_t compared = 0;
        // compared is a bool, so the sum counts the areas that took part. With five areas, four of
        // them compared and one differing, the message says 1 of the 4.
        for (const AreaDiff &a : r.verified) compared += a.compared;
        if (differ.empty())
            out.line("read back: the %u areas the update writes hold the capsule's image\n", unsigned(compared));
        else
            out.important("read back: " + std::to_string(differ.size()) + " of the " + std::to_string(compared) +
                          " areas the update writes differ from the capsule's image: " + join(differ));
    }
    // The time is reported only when the last call made was the update itself, so a check or a
    // flow that stopped earlier has no elapsed_seconds.
    if (!r.calls.empty() && r.calls.back().call == "update") out.report["elapsed_seconds"] = r.elapsed_seconds;

    switch (r.outcome) {
    case FlowOutcome::Checked:
        out.outcome("checked", "checked: the capsule can be written");
        return;
    case FlowOutcome::DryRun:
        out.outcome("dry-run", std::string("dry run: ") + kUnchanged);
        return;
    case FlowOutcome::Updated: {
        char pace[128];
        // The rate is blocks over seconds: 4096 blocks in 8 s gives 512 blocks/s. An elapsed time
        // of zero prints a rate of 0 instead of dividing by it.
        std::snprintf(pace, sizeof pace, "updated: %u blocks visited in %.2f s (%.0f blocks/s)", unsigned(r.blocks),
                      r.elapsed_seconds, r.elapsed_seconds > 0 ? r.blocks / r.elapsed_seconds : 0.0);
        out.outcome("updated", pace);
        return;
    }
    case FlowOutcome::RefusedFile:
    case FlowOutcome::RefusedBackup:
        out.important(r.problem);
        break;
    case FlowOutcome::RefusedIdentity:
        out.important("refused: " + r.problem + " (compared as the module finds the block, in the capsule's image "
                      "and in the flash):");
        print_identities(r);
        // A mismatch has two causes that need opposite advice. If the flash is not what the module
        // is built for, the flash should be put back first; otherwise the capsule is the odd one,
        // and the text gives the consequence of writing it and names --force.
        out.important(flash_is_foreign(r, m)
                          ? "the board's flash does not hold this board's own firmware (the module is built for "
                            "its identity): " + restore_hint(session)
                          : "written, it would leave the board refusing every later capsule, its own included; "
                            "--force writes it anyway");
        break;
    case FlowOutcome::RefusedByModule:
        // back() needs at least one recorded call, so the flow must not give this outcome with an
        // empty list. Other result codes add no hint, and the module's own message has already
        // been shown by then.
        if (foreign_flash(r.calls.back().result))
            out.important("the firmware now in the flash is not this board's own: " + restore_hint(session));
        break;
    case FlowOutcome::NotWritten:
        out.outcome("refused", "refused: the update call returned without writing (caller " + hex32(q.caller) +
                                   " leaves the writing to the firmware): " + kUnchanged);
        return;
    case FlowOutcome::FailedWrite:
        if (!r.problem.empty()) out.important(r.problem);
        out.outcome("failed", "failed: the flash may hold a partial image: do not power off, run the update again"
                              " (" + restore_hint(session) + ")");
        return;
    case FlowOutcome::FailedVerify:
        if (!r.problem.empty()) out.important(r.problem);
        out.outcome("failed", "failed: the flash does not hold the capsule's image after writing: run the update "
                              "again, or " + restore_hint(session));
        return;
    case FlowOutcome::FailedSave:
        out.outcome("failed", "failed: the flash was written and read back, but " + r.problem +
                                  "; the state folder still holds the image from before the update");
        return;
    }
    // Reached by the four refusals that break: file, backup, identity and module. Each has put out
    // its details by now, or left them to the module's message.
    out.outcome("refused", std::string("refused: ") + kUnchanged);
}

}  // namespace

// Serves both commands: it copies the options into a FlowRequest, lets run_flow do the work, then
// tells the result in the order things happened. The exit code is the one the flow chose; nothing
// printed here changes it.
int command_check_or_update(const Context &c) {
    const Options &o = c.options;
    FlowRequest q;
    q.capsule_path = o.arguments[0];
    // This is what separates the two commands; any command name other than update leaves the
    // request as a check.
    q.write = o.command == "update";
    q.dry_run = o.dry_run;
    q.force = o.force;
    q.caller = o.caller;
    q.flags = o.flags;
    q.keep_backups = o.keep_backups;
    out.report["capsule"] = q.capsule_path;
    out.report["flags"] = hex32(q.flags);

    // The flow prints nothing; what it did is told in order once it returns.
    ProgressBar bar(!o.quiet && !o.json);
    // The callback draws the bar while the flow is running, so the bar must be ended before the
    // lines below are printed.
    const FlowResult r = run_flow(*c.session, c.module, q, [&](uint32_t done, uint32_t total) { bar.draw(done, total); });
    // True for the three outcomes in which the writing ran to its end, even though the read back
    // or the save may have failed afterwards.
    bar.end(r.outcome == FlowOutcome::Updated || r.outcome == FlowOutcome::FailedVerify ||
            r.outcome == FlowOutcome::FailedSave);

    if (r.forced) {
        out.important("--force: the capsule's image is not for this board; writing it on as asked:");
        print_identities(r);
    }
    // The first call is told apart from the rest because the policy note, the block count and the
    // backup belong between it and the later calls; the loop below therefore starts at 1.
    if (!r.calls.empty()) out.call(r.calls[0]);
    if (r.policy.kind == tools::SignaturePolicy::Accept && !r.calls.empty())
        out.note("this board's firmware does not verify capsules (signature policy \"accept\"): "
                 "what the tool's and the module's checks let through is written as it is");
    // The block count is shown only if the first call succeeded; after a refusal there are no
    // blocks to visit.
    if (!r.calls.empty() && r.calls[0].result == 0) out.line("%u blocks to visit\n", unsigned(r.blocks));
    if (!r.backup.empty()) out.line("backup of the flash before writing: %s\n", r.backup.c_str());
    for (size_t i = 1; i < r.calls.size(); ++i) out.call(r.calls[i]);
    report_flow(r, q, *c.session, c.module);
    return r.exit_code;
}

}  // namespace tansyflash
