/*
 * Moves the registered items' settings out to a profile and back in. An import runs in a fixed
 * order: read the text, bound its nesting, parse it, check every entry, apply, save, release the
 * session, and compare with what a fresh run lists. No item is set until the whole profile has
 * passed the check. The save has to come before the release, which puts the saved state aside for
 * the fresh run. After the release only the catalogue is used, which the outcomes' item pointers
 * still need.
 */
#include "profile_commands.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>

#include "exit_codes.h"
#include "input_file.h"
#include "settings_profile.h"
#include "text.h"

namespace brindlectl {

namespace {

std::string name_of(const ItemView &item) { return id_text(item.d.id) + " \"" + item.name() + "\""; }

}  // namespace

// Expects the file name in args[1], after the command itself. With "-" the profile alone goes to
// stdout and the function returns early, so neither the summary nor the skipped items are printed,
// with or without --json.
int run_export(RunContext &run, const Options &o, Failure &failure) {
    const std::string &file = o.args[1];
    Json skipped;
    const Json profile = export_profile(run.registry(), run.catalogue(), skipped);
    const std::string text = profile.dump(2) + "\n";
    if (file == "-") {
        std::fputs(text.c_str(), stdout);
        return tools::kExitDone;
    }
    std::ofstream out(file, std::ios::trunc);
    out << text;
    // A stream that failed to open ignores the writes and stays failed, so the one test after the
    // flush covers opening, writing and flushing. Without the flush a full disk could show only
    // when the stream closes, after the test.
    out.flush();
    if (!out) {
        failure = {tools::kExitCouldNotRun, "cannot write " + file, ""};
        return failure.code;
    }
    const size_t count = profile["items"].size();
    if (o.json) {
        std::printf("%s\n", Json({{"command", "export"}, {"file", file}, {"count", count}, {"skipped", skipped},
                                  {"exit_code", tools::kExitDone}})
                                .dump(2)
                                .c_str());
    } else {
        std::printf("exported %u items to %s\n", unsigned(count), file.c_str());
        // The id is text here, and substr(2) drops its first two characters; it would throw on an
        // id shorter than that.
        for (const Json &s : skipped)
            std::printf("left out %s \"%s\": %s\n", s["id"].get<std::string>().substr(2).c_str(),
                        s["label"].get<std::string>().c_str(), s["why"].get<std::string>().c_str());
    }
    return tools::kExitDone;
}

// Failures to read, a too deep file and a failed save are handed back in `failure`; a refused
// profile or a failed set is reported here and only its exit code is returned.
int run_import(RunContext &run, const Options &o, Failure &failure) {
    const std::string &file = o.args[1];
    const Catalogue &c = run.catalogue();
    // Saving is part of every import; --apply only adds to it.
    const uint32_t operation = kOperationSave | (o.apply ? kOperationApply : 0);
    Json report = {{"command", "import"}, {"file", file}, {"operation", operation}};

    std::string text;
    try {
        text = tools::ReadInputFile(file, tools::InputFile::SettingsProfile);
    } catch (const std::exception &e) {
        failure = {tools::kExitCouldNotRun, std::string("import: ") + e.what(), ""};
        return failure.code;
    }
    // Bounded before the parser (and every message built from a value) walks it.
    if (size_t deep = 0; !tools::JsonDepthWithin(text, tools::kJsonDepthLimit, &deep)) {
        failure = {tools::kExitRefused,
                   "import " + file + ": nested deeper than " + std::to_string(tools::kJsonDepthLimit) +
                       " levels at byte " + std::to_string(deep),
                   ""};
        return failure.code;
    }
    // With exceptions turned off, text that does not parse gives a discarded value. It becomes the
    // one error "not JSON", and check_profile is then skipped.
    const Json profile = Json::parse(text, nullptr, false);
    std::vector<ProfileEntry> entries;
    std::vector<std::string> errors;
    if (profile.is_discarded()) errors.push_back("not JSON");
    if (errors.empty()) check_profile(run.registry(), c, profile, entries, errors);
    if (!errors.empty()) {
        if (o.json) {
            report["result"] = "refused";
            report["errors"] = errors;
            report["error"] = "import refused: nothing was changed";
            report["exit_code"] = tools::kExitRefused;
            std::printf("%s\n", report.dump(2).c_str());
        } else {
            for (const std::string &e : errors) std::fprintf(stderr, "brindlectl: import %s: %s\n", file.c_str(), e.c_str());
            std::fprintf(stderr, "brindlectl: import refused: nothing was changed\n");
        }
        return tools::kExitRefused;
    }

    // `done` is a reference to non-const outcomes because next_run_check below writes its finding
    // into each of them. After a failed set it still holds the items changed before the failure,
    // so done.empty() tells whether anything had been changed.
    ProfileApplied applied = apply_profile(run.registry(), c, entries, operation);
    std::vector<Outcome> &done = applied.done;
    const std::optional<Outcome> &failed = applied.failed;
    const size_t same = applied.same;
    const bool all_restored = applied.all_restored;
    if (!o.json) {
        for (const Outcome &outcome : done)
            std::printf("changed %s: %s -> %s\n", name_of(*outcome.item).c_str(), outcome.before.c_str(),
                        outcome.wanted.empty() ? outcome.asked.c_str() : outcome.wanted.c_str());
        if (failed)
            std::printf("failed  %s: the set answered %s\n", name_of(*failed->item).c_str(),
                        status_name(failed->calls.back().answer.status).c_str());
        for (const PutBack &p : applied.restored) {
            if (p.ok)
                std::printf("put back %s: %s\n", name_of(*p.item).c_str(), p.value.c_str());
            else
                std::printf("could not put back %s to %s\n", name_of(*p.item).c_str(), p.value.c_str());
        }
    }
    Json restored = Json::array();
    for (const PutBack &p : applied.restored)
        restored.push_back({{"id", hex_id(p.item->d.id)}, {"label", p.item->name()}, {"value", p.value}, {"ok", p.ok}});
    // The state is saved after a failed set too, once the earlier items have been put back. If the
    // save fails, the function returns before the JSON report is printed, and the exit code
    // depends on whether an item had been changed.
    if (std::string e; !run.save(e)) {
        failure = {done.empty() ? tools::kExitRefused : tools::kExitFailedAfterChange,
                   "import: saving the state failed: " + e, ""};
        return failure.code;
    }
    // The snapshot is asked for only when the comparison below will run. The session ends either
    // way, so no item may be called from here on.
    run.release(!failed && !done.empty());

    // Every change read back as the next run reads it.
    size_t differ = 0;
    if (!failed && !done.empty()) {
        std::map<uint32_t, Json> fresh;
        std::string why;
        const bool ran = run.next_run_items(fresh, why);
        for (Outcome &outcome : done) {
            const uint32_t id = outcome.item->d.id;
            // The id is looked up with count first, so fresh[id] never inserts an empty entry.
            // When the fresh run failed, each outcome gets a null reading and the reason; whether
            // that counts as a difference is decided by its exit_code.
            next_run_check(outcome, ran && fresh.count(id) ? &fresh[id] : nullptr,
                           ran ? "the fresh run does not list the item" : why);
            if (outcome.exit_code() != tools::kExitDone) {
                ++differ;
                if (!o.json) std::printf("differs %s: %s\n", name_of(*outcome.item).c_str(), outcome.verdict().c_str());
            }
        }
        if (!ran && !o.json) std::printf("not read back in a fresh run: %s\n", why.c_str());
    }

    // A failed set outranks a difference, and `differ` is still 0 then because the read-back was
    // skipped. Three items changed and the fourth failing gives kExitFailedAfterChange; the first
    // one failing gives kExitRefused.
    const int code = failed ? (done.empty() ? tools::kExitRefused : tools::kExitFailedAfterChange)
                     : differ ? tools::kExitReadBackDiffers
                              : tools::kExitDone;
    if (o.json) {
        Json changed = Json::array();
        for (const Outcome &outcome : done) changed.push_back(outcome_json(c, outcome));
        // "rolled back" is reported even when an item could not be put back, so a reader of the
        // JSON must look at all_restored as well.
        report["result"] = failed ? (done.empty() ? "refused" : "rolled back") : differ ? "differs" : "done";
        report["changed"] = changed;
        report["unchanged"] = same;
        report["differ"] = differ;
        if (failed) {
            report["failed"] = outcome_json(c, *failed);
            report["restored"] = restored;
            report["all_restored"] = all_restored;
        }
        report["exit_code"] = code;
        std::printf("%s\n", report.dump(2).c_str());
    } else if (failed) {
        std::fprintf(stderr, "brindlectl: import failed at %s; %s\n", name_of(*failed->item).c_str(),
                     done.empty() ? "nothing had been changed"
                     : all_restored ? "the items changed before it were put back"
                                    : "NOT every item changed before it could be put back");
    } else {
        std::printf("%u changed, %u already as in the file (operation %s)%s\n", unsigned(done.size()), unsigned(same),
                    operation_text(operation).c_str(),
                    differ ? format("; %u read back differently", unsigned(differ)).c_str() : "");
    }
    return code;
}

}  // namespace brindlectl
