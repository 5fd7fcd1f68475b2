// One run of brindlectl on the board: the session, the catalogue of registered items,
// and how a fresh run is started on the same saved state for the next-run check.
#ifndef BRINDLECTL_RUN_CONTEXT_H
#define BRINDLECTL_RUN_CONTEXT_H

#include <map>
#include <memory>
#include <string>

#include "board_session.h"
#include "item_view.h"
#include "next_run.h"

namespace brindlectl {

class RunContext {
public:
    RunContext(std::unique_ptr<tools::BoardSession> session, NextRunRequest next_run, bool trace);
    ~RunContext();
    RunContext(const RunContext &) = delete;
    RunContext &operator=(const RunContext &) = delete;

    tools::BoardSession &board() { return *session_; }
    const tools::ItemRegistry &registry() const { return session_->registry(); }
    const Catalogue &catalogue() const { return catalogue_; }
    bool keeps_state() const { return !next_run_.state_dir.empty(); }
    bool open() const { return session_ != nullptr; }

    // Describes the registered items (once the module is loaded).
    void describe();
    // Saves the board's state to the folder; false with `error`.
    bool save(std::string &error);
    // Ends the session (board events go to stderr under --trace first). When the next
    // run is to be read (`next_run`), the saved state is first put aside as this run
    // left it (a snapshot in a temporary folder), so the fresh run reads this run's
    // result even when another run saves meanwhile. The catalogue stays readable; the
    // items may not be called any more.
    void release(bool next_run = false);
    // What a fresh run on the saved state lists, by id (after release()); false with
    // `error` (also when no state is kept).
    bool next_run_items(std::map<uint32_t, nlohmann::ordered_json> &items, std::string &error) const;

private:
    std::unique_ptr<tools::BoardSession> session_;
    NextRunRequest next_run_;
    std::string snapshot_;  // the saved state put aside by release(), or empty
    bool trace_;
    Catalogue catalogue_;
};

}  // namespace brindlectl

#endif
