// A change of one item and what it did: every call of the set callback and its answer,
// the item read before and after, and, for a saved change, what a fresh load of the
// module on the saved state reads. The verdict says which operation did not take
// effect. Nothing here prints.
#ifndef BRINDLECTL_CHANGE_H
#define BRINDLECTL_CHANGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "family.h"

namespace brindlectl {

struct Call {
    Request request;
    HostStatus answer{};
};

// How a reading compares with the value asked for.
enum class Check {
    Same,
    Differs,
    NotChecked,  // `why` tells: the item cannot show it, nothing was saved, ...
};

struct ReadBack {
    Check check = Check::NotChecked;
    std::string text;  // what it reads, in its units
    std::string why;   // for NotChecked
};

struct Outcome {
    const ItemView *item = nullptr;
    uint32_t operation = 0;
    std::string asked;   // the person's words
    std::string wanted;  // what the item should read, or empty
    std::string before;  // what it read before
    std::vector<Call> calls;
    ReadBack now;       // read again in this run
    ReadBack next_run;  // a fresh load of the module on the saved state
    Reading after;

    bool answered_ok() const;
    // The operations that did not take effect ("apply", "save"), from the checks.
    std::vector<std::string> not_taken() const;
    // tools::ExitCode: done, refused (nothing changed), failed after a change, differs.
    int exit_code() const;
    std::string result() const;  // "done", "differs", "refused", "failed"
    std::string verdict() const; // one sentence for a person
};

// Makes the calls of `change` with `operation`, then reads the item again. The next-run
// check is left to next_run_check(), once the state is saved.
Outcome apply_change(const tools::ItemRegistry &registry, const Catalogue &catalogue, const ItemView &item,
                     const Reading &before, const Change &change, uint32_t operation, const std::string &asked);

// The next-run check of a saved change from the item's JSON as a fresh run lists it
// (null: the run did not list it, with `why`).
void next_run_check(Outcome &outcome, const Json *fresh, const std::string &why);

Json outcome_json(const Catalogue &catalogue, const Outcome &outcome);

std::string operation_text(uint32_t operation);  // "1 (save)", "3 (save, apply)", "0 (none)"

}  // namespace brindlectl

#endif
