/*
 * Runs the get and set commands from the parsed options to the exit code. Both resolve the name to
 * an item of the run's catalogue and read it; get then prints the reading, while set parses the
 * wanted value against that reading, sends it, saves the state and reports what was read back. A
 * set with the save bit also checks the item in a fresh run. Errors return through Failure before
 * any result is printed; a completed command returns its own exit code.
 */
#include "item_commands.h"

#include <cstdio>

#include "change.h"
#include "exit_codes.h"
#include "family.h"
#include "text.h"

namespace brindlectl {

namespace {

// The detail line under its own key ("range", "choices", "limits", ...).
void print_keyed_detail(const std::string &detail) {
    if (detail.empty()) return;
    // rfind(key, 0) can only match at position 0, so this tests for a prefix. "range 0..5" prints
    // as "range" padded to ten columns and then "0..5"; a detail with no known prefix goes out
    // whole under "detail".
    for (const char *key : {"set as ", "range ", "choices ", "limits ", "positions "})
        if (detail.rfind(key, 0) == 0) {
            const std::string k = trim(key);
            std::printf("%-10s%s\n", k.c_str(), detail.substr(std::string(key).size()).c_str());
            return;
        }
    std::printf("%-10s%s\n", "detail", detail.c_str());
}

// Fills `failure` only when it returns null, so callers return failure.code at once. The result
// and the entries of `also` point into the catalogue's item list and own nothing.
const ItemView *find(const RunContext &run, const std::string &name, std::vector<const ItemView *> &also,
                     Failure &failure) {
    std::string error;
    const ItemView *item = find_item(run.catalogue().items, name, error, &also);
    if (!item) failure = {tools::kExitUsage, error, ""};
    return item;
}

void tell_also(const std::string &name, const std::vector<const ItemView *> &also, bool json) {
    if (json) return;
    for (const ItemView *a : also)
        std::fprintf(stderr, "brindlectl: \"%s\" also names %s (read-only); give its id for that one\n",
                     name.c_str(), id_text(a->d.id).c_str());
}

}  // namespace

std::string read_back_line(const char *key, const ReadBack &r) {
    std::string t = format("  %-9s ", key);
    switch (r.check) {
    case Check::Same: return t + r.text;
    case Check::Differs: return t + r.text + "  (differs)";
    case Check::NotChecked: break;
    }
    return t + (r.text.empty() ? "-" : r.text) + "  (not checked: " + r.why + ")";
}

int run_get(RunContext &run, const Options &o, Failure &failure) {
    std::vector<const ItemView *> also;
    const ItemView *item = find(run, o.args[1], also, failure);
    if (!item) return failure.code;
    const Catalogue &c = run.catalogue();
    const Reading r = read_item(run.registry(), *item);
    if (o.json) {
        Json j = item_json(c, *item, r);
        Json others = Json::array();
        for (const ItemView *a : also) others.push_back({{"id", hex_id(a->d.id)}, {"label", a->name()}});
        if (!also.empty()) j["also"] = others;
        std::printf("%s\n", j.dump(2).c_str());
    } else {
        tell_also(o.args[1], also, o.json);
        const HostDescriptor &d = item->d;
        std::printf("id        %s\n", id_text(d.id).c_str());
        std::printf("label     %s\n", item->label ? item->label->c_str() : "-");
        std::printf("family    %s%s\n", item->family->name, is_read_only(*item) ? " (read-only)" : "");
        std::printf("status    %s\n", status_text(r.s.status).c_str());
        std::printf("value     %s\n", item->family->text(c, *item, r).c_str());
        if (!is_read_only(*item))
            if (const std::string s = item->family->setting(c, *item, r); !s.empty())
                std::printf("set as    %s\n", s.c_str());
        std::printf("raw       %u\n", r.s.value);
        print_keyed_detail(item->family->detail(c, *item));
        std::printf("default   %u\n", d.defaultValue);
        std::printf("flags     0x%08X\n", d.flags);
        if (!r.note.empty()) std::printf("note      %s\n", r.note.c_str());
    }
    // The reading is printed whatever its status; the exit code then separates a good read from a
    // refused one, and OK with the at-default bit counts as good.
    return status_ok(r.s.status) ? tools::kExitDone : tools::kExitRefused;
}

int run_set(RunContext &run, const Options &o, Failure &failure) {
    std::vector<const ItemView *> also;
    const ItemView *item = find(run, o.args[1], also, failure);
    if (!item) return failure.code;
    tell_also(o.args[1], also, o.json);
    const Catalogue &c = run.catalogue();
    Change change;
    std::string error;
    // A read-only item is refused before it is called at all.
    if (is_read_only(*item) && !parse_value(c, *item, Reading{}, "", false, change, error)) {
        failure = {tools::kExitRefused, error, ""};
        return failure.code;
    }
    // Read before anything is sent, since the same reading goes to parse_value with the typed text
    // and to apply_change as the state before the change.
    const Reading before = read_item(run.registry(), *item);
    const std::string asked = o.has_data ? "--data " + hex_bytes(o.data) : o.args[2];
    const bool parsed = o.has_data ? data_change(*item, o.data, change, error)
                                   : parse_value(c, *item, before, o.args[2], o.raw, change, error);
    if (!parsed) {
        failure = {is_read_only(*item) ? tools::kExitRefused : tools::kExitUsage, error, ""};
        return failure.code;
    }
    // The two options combine as bits: --save gives 1, --apply gives 2, both give 3. With neither,
    // the set is still sent, with operation 0.
    const uint32_t operation = (o.save ? kOperationSave : 0) | (o.apply ? kOperationApply : 0);
    if (operation == 0 && !o.json)
        std::fprintf(stderr, "brindlectl: note: neither --save nor --apply: operation 0 sent\n");
    Outcome outcome = apply_change(run.registry(), c, *item, before, change, operation, asked);
    // Saved whatever operation was sent, and before the release and the fresh run, which follow in
    // that order. A failure here has its own exit code because the set has already been carried
    // out.
    if (std::string e; !run.save(e)) {
        failure = {tools::kExitFailedAfterChange, "the change was made but saving the state failed: " + e, ""};
        return failure.code;
    }
    run.release(operation & kOperationSave);
    if (operation & kOperationSave) {
        std::map<uint32_t, Json> fresh;
        std::string why;
        // There are two ways to end up without a value to check: the fresh run itself fails, with
        // its reason in `why`, or it succeeds without listing this id. Both hand next_run_check a
        // null pointer and the reason.
        if (!run.next_run_items(fresh, why))
            next_run_check(outcome, nullptr, why);
        else
            next_run_check(outcome, fresh.count(item->d.id) ? &fresh[item->d.id] : nullptr,
                           "the fresh run does not list the item");
    }

    if (o.json) {
        std::printf("%s\n", outcome_json(c, outcome).dump(2).c_str());
    } else {
        std::printf("set %s \"%s\" to %s (operation %s)\n", id_text(item->d.id).c_str(), item->name().c_str(),
                    outcome.wanted.empty() ? asked.c_str() : outcome.wanted.c_str(),
                    operation_text(operation).c_str());
        std::printf("  %-9s %s\n", "before", outcome.before.c_str());
        for (const Call &call : outcome.calls)
            std::printf("  %-9s %s (value %u%s): %s\n", "sent", call.request.shown.c_str(), call.request.value,
                        call.request.has_data ? format(", %u bytes", unsigned(call.request.data.size())).c_str() : "",
                        status_text(call.answer.status).c_str());
        std::printf("%s\n", read_back_line("now", outcome.now).c_str());
        std::printf("%s\n", read_back_line("next run", outcome.next_run).c_str());
        std::printf("  %-9s %s\n", "result", outcome.verdict().c_str());
    }
    return outcome.exit_code();
}

}  // namespace brindlectl
