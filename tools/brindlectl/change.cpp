/*
 * Carries out one item change and judges what came of it. apply_change sends the requests in
 * order, reads the item again and gathers everything in an Outcome; next_run_check fills in the
 * second read-back later, once the saved state has been loaded afresh. The exit code, result word,
 * verdict and JSON are not stored but worked out from the Outcome on demand, so for a saved change
 * they are final only after that second step. Readings are compared as display text, so both sides
 * must come from the same family formatting.
 */
#include "change.h"

#include "exit_codes.h"
#include "text.h"

namespace brindlectl {

namespace {

// NotChecked leaves the switch and shares the final return, which keeps a value outside the enum
// from running off the end.
const char *check_name(Check c) {
    switch (c) {
    case Check::Same: return "same";
    case Check::Differs: return "differs";
    case Check::NotChecked: break;
    }
    return "not checked";
}

// An empty text becomes null, while an empty `why` leaves its key out altogether.
Json read_back_json(const ReadBack &r) {
    Json j = {{"check", check_name(r.check)}, {"text", r.text.empty() ? Json() : Json(r.text)}};
    if (!r.why.empty()) j["why"] = r.why;
    return j;
}

}  // namespace

// Bits other than save and apply show only in the number; a value made of such bits alone reads
// "none".
std::string operation_text(uint32_t operation) {
    std::string names;
    if (operation & kOperationSave) names = "save";
    if (operation & kOperationApply) names += names.empty() ? "apply" : ", apply";
    return format("%u (%s)", operation, names.empty() ? "none" : names.c_str());
}

// True for an empty call list. Since apply_change stops at the first failure, only the last call
// can hold a bad status.
bool Outcome::answered_ok() const {
    for (const Call &c : calls)
        if (!status_ok(c.answer.status)) return false;
    return true;
}

// Empty after a failed call, because the failure itself then decides the exit code. NotChecked
// does not count as a miss; only a reading that Differs does.
std::vector<std::string> Outcome::not_taken() const {
    std::vector<std::string> out;
    if (!answered_ok()) return out;
    if ((operation & kOperationApply) && now.check == Check::Differs) out.push_back("apply");
    if ((operation & kOperationSave) && next_run.check == Check::Differs) out.push_back("save");
    return out;
}

// After a failure the two texts tell whether an earlier call got through: if the first of two
// calls moves the item from "10" to "12" and the second is refused, the result is failed after a
// change, not refused.
int Outcome::exit_code() const {
    if (!answered_ok()) return now.text == before ? tools::kExitRefused : tools::kExitFailedAfterChange;
    return not_taken().empty() ? tools::kExitDone : tools::kExitReadBackDiffers;
}

std::string Outcome::result() const {
    switch (exit_code()) {
    case tools::kExitDone: return "done";
    case tools::kExitRefused: return "refused";
    case tools::kExitReadBackDiffers: return "differs";
    default: break;
    }
    return "failed";
}

// The cases run from worst to best, and the first that fits gives the sentence.
std::string Outcome::verdict() const {
    if (!answered_ok())
        return now.text == before ? "the item refused the change; it still reads " + now.text
                                  : "the item answered a failure, and it now reads " + now.text + " (was " + before + ")";
    std::string t;
    // Both operations can miss at once; their clauses are then joined by "; ", each with the
    // reading that belongs to it.
    for (const std::string &op : not_taken()) {
        const ReadBack &r = op == "apply" ? now : next_run;
        t += (t.empty() ? "" : "; ") + std::string("the ") + op + " did not take effect (" +
             (op == "apply" ? "the item now reads " : "the next run reads ") + r.text + ")";
    }
    if (!t.empty()) return t;
    // With neither bit set not_taken() is empty even if the reading differs, so this case needs
    // its own sentence.
    if (operation == 0) return "operation 0 asks for nothing; the item now reads " + now.text;
    if (wanted.empty()) return "done; not read back: " + now.why;
    return "done";
}

// The Outcome keeps a pointer to `item`, so the catalogue entry must outlive it. `before` has to
// be read before this call.
Outcome apply_change(const tools::ItemRegistry &registry, const Catalogue &catalogue, const ItemView &item,
                     const Reading &before, const Change &change, uint32_t operation, const std::string &asked) {
    Outcome o;
    o.item = &item;
    o.operation = operation;
    o.asked = asked;
    o.wanted = change.wanted;
    o.before = item.family->text(catalogue, item, before);
    for (const Request &r : change.calls) {
        Call call{r, write_item(registry, item, r.value, operation, r.has_data ? &r.data : nullptr)};
        o.calls.push_back(call);
        // The failing call is already recorded, so its status reaches the Outcome; the remaining
        // requests are dropped.
        if (!status_ok(call.answer.status)) break;
    }
    // Read even after a failure, because exit_code() and verdict() compare this text with
    // `before`.
    o.after = read_item(registry, item);
    o.now.text = item.family->text(catalogue, item, o.after);
    if (change.wanted.empty()) {
        o.now.why = "its reading does not show what is set (" + std::string(item.family->name) + ")";
    } else if (!status_ok(o.after.s.status)) {
        o.now.why = "its get answers " + status_name(o.after.s.status);
    } else {
        o.now.check = o.now.text == change.wanted ? Check::Same : Check::Differs;
    }
    // The check stays NotChecked with this reason until next_run_check replaces it.
    o.next_run.why = (operation & kOperationSave) ? "not run" : "nothing was saved";
    return o;
}

void next_run_check(Outcome &o, const Json *fresh, const std::string &why) {
    if (!(o.operation & kOperationSave)) return;
    if (!fresh) {
        o.next_run.why = why;
        return;
    }
    o.next_run.text = fresh->value("text", "");
    o.next_run.why.clear();
    const std::string status = fresh->value("status_name", "");
    // Without a wanted text the second reading has nothing to be compared with either, so the
    // first reason carries over.
    if (o.wanted.empty()) {
        o.next_run.why = o.now.why;
    } else if (status != "OK" && status != "OK|DEFAULT") {
        // A bad status counts as a difference even when the text matches, and joins the text so
        // that the verdict shows it.
        o.next_run.check = Check::Differs;
        o.next_run.text += " (" + status + ")";
    } else {
        o.next_run.check = o.next_run.text == o.wanted ? Check::Same : Check::Differs;
    }
}

Json outcome_json(const Catalogue &catalogue, const Outcome &o) {
    const ItemView &item = *o.item;
    Json calls = Json::array();
    for (const Call &c : o.calls) {
        Json j = {{"sent", c.request.shown}, {"value", c.request.value}};
        if (c.request.has_data) j["bytes"] = c.request.data.size();
        j["status"] = c.answer.status;
        j["status_name"] = status_name(c.answer.status);
        calls.push_back(j);
    }
    Json not_taken = Json::array();
    for (const std::string &op : o.not_taken()) not_taken.push_back(op);
    return {{"id", hex_id(item.d.id)},
            {"label", item.label ? Json(*item.label) : Json()},
            {"family", item.family->name},
            {"asked", o.asked},
            {"wanted", o.wanted.empty() ? Json() : Json(o.wanted)},
            {"before", o.before},
            {"operation", o.operation},
            {"calls", calls},
            {"now", read_back_json(o.now)},
            {"next_run", read_back_json(o.next_run)},
            {"after", item_json(catalogue, item, o.after)},
            {"not_taken", not_taken},
            {"result", o.result()},
            {"verdict", o.verdict()},
            {"exit_code", o.exit_code()}};
}

}  // namespace brindlectl
