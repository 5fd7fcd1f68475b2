/*
 * Owns one board session and gives it up in a set order: describe, save, release, then
 * next_run_items. The session ends in release, while the catalogue and the snapshot folder outlive
 * it; the destructor removes the folder. A missing snapshot is not an error: the fresh run then
 * reads the state folder itself.
 */
#include "run_context.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace brindlectl {

RunContext::RunContext(std::unique_ptr<tools::BoardSession> session, NextRunRequest next_run, bool trace)
    : session_(std::move(session)), next_run_(std::move(next_run)), trace_(trace) {}

RunContext::~RunContext() {
    if (snapshot_.empty()) return;
    // The error_code overload reports a failed removal without throwing, which would end the
    // program from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(snapshot_, ignored);
}

namespace {

// A folder name of this process's own under the system's temporary folder.
std::string snapshot_folder() {
    // The process id keeps parallel processes apart, the counter several folders of one process.
    static std::atomic<unsigned> count{0};
    std::error_code e;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(e);
    if (e) return std::string();
    return (temp / ("brindlectl-next-run-" + std::to_string(getpid()) + "-" + std::to_string(count++))).string();
}

}  // namespace

void RunContext::describe() { catalogue_ = describe_all(session_->registry(), session_->base_clock_khz()); }

bool RunContext::save(std::string &error) { return session_->save(error); }

void RunContext::release(bool next_run) {
    // A second call does nothing, because the session is already gone.
    if (!session_) return;
    if (trace_)
        for (const std::string &line : session_->events()) std::fprintf(stderr, "board: %s\n", line.c_str());
    std::fflush(stdout);
    if (next_run && keeps_state()) {
        // Without a snapshot the fresh run reads the folder itself (another run may
        // have saved by then).
        std::string error;
        snapshot_ = snapshot_folder();
        // A failed snapshot may leave part of a folder behind, so it is removed and the name
        // cleared; a name left set would send the fresh run to incomplete state.
        if (!snapshot_.empty() && !session_->snapshot_state(snapshot_, error)) {
            std::error_code ignored;
            std::filesystem::remove_all(snapshot_, ignored);
            snapshot_.clear();
        }
    }
    session_.reset();
}

bool RunContext::next_run_items(std::map<uint32_t, nlohmann::ordered_json> &items, std::string &error) const {
    if (!keeps_state()) return error = "no state is kept (--volatile): the next run starts from the board profile", false;
    NextRunRequest request = next_run_;
    // Only this copy of the request is pointed at the snapshot; next_run_ keeps the real folder,
    // which keeps_state() tests.
    if (!snapshot_.empty()) request.state_dir = snapshot_;
    return read_next_run(request, items, error);
}

}  // namespace brindlectl
