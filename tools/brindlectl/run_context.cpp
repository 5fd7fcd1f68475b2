#include "run_context.h"

#include <cstdio>

namespace brindlectl {

RunContext::RunContext(std::unique_ptr<tools::BoardSession> session, NextRunRequest next_run, bool trace)
    : session_(std::move(session)), next_run_(std::move(next_run)), trace_(trace) {}

void RunContext::describe() { catalogue_ = describe_all(session_->registry(), session_->base_clock_khz()); }

bool RunContext::save(std::string &error) { return session_->save(error); }

void RunContext::release() {
    if (!session_) return;
    if (trace_)
        for (const std::string &line : session_->events()) std::fprintf(stderr, "board: %s\n", line.c_str());
    std::fflush(stdout);
    session_.reset();
}

bool RunContext::next_run_items(std::map<uint32_t, nlohmann::ordered_json> &items, std::string &error) const {
    if (!keeps_state()) return error = "no state is kept (--volatile): the next run starts from the board profile", false;
    return read_next_run(next_run_, items, error);
}

}  // namespace brindlectl
