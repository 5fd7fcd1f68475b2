/*
 * Holds the latest uploaded capsule and hands it to a worker thread on request, turning what the
 * update source returns into JSON for callers and for two event hubs. upload() stores the bytes,
 * start() shares them with the thread, and state() reads back what both left behind. mutex_ guards
 * that shared state but is not held during board work, so state() can answer while an update runs.
 */
#include "update_jobs.h"

namespace serve {

namespace {

Json verdict_json(const CheckVerdict &v) {
    return {{"ok", v.ok}, {"verdict", v.ok ? "can be written" : "refused"}, {"result", v.result},
            {"result_name", v.result_name}, {"message", v.message}, {"blocks", v.blocks}};
}

}  // namespace

UpdateJobs::UpdateJobs(BoardAccess &board, EventHub &events, EventHub &changes)
    : board_(board), events_(events), changes_(changes) {}

UpdateJobs::~UpdateJobs() { wait(); }

Json UpdateJobs::upload(std::vector<uint8_t> capsule) {
    // Shared and const, so a later upload can replace capsule_ while a running job still reads its
    // own bytes.
    auto kept = std::make_shared<const std::vector<uint8_t>>(std::move(capsule));
    const CheckVerdict v = board_.run(
        [&](tools::BoardSession &, CatalogueSource &, UpdateSource &update) { return update.check(*kept); });
    Json out = {{"bytes", kept->size()}, {"check", verdict_json(v)}};
    std::lock_guard<std::mutex> lock(mutex_);
    capsule_ = kept;
    check_ = out;
    return out;
}

int UpdateJobs::start(Json &out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!capsule_) {
        out = {{"error", "no capsule: upload one first"}};
        return 400;
    }
    if (running_) {
        out = {{"error", "an update is running"}, {"job", jobs_}};
        return 409;
    }
    // With running_ false the old thread is past its last use of mutex_, so this join cannot
    // deadlock. Assigning over a joinable std::thread would terminate the process.
    if (worker_.joinable()) worker_.join();
    running_ = true;
    const uint64_t job = ++jobs_;
    last_ = {{"job", job}, {"running", true}};
    worker_ = std::thread([this, job, capsule = capsule_] { run(job, capsule); });
    out = {{"job", job}};
    return 202;
}

void UpdateJobs::run(uint64_t job, std::shared_ptr<const std::vector<uint8_t>> capsule) {
    // At most one event per half percent, and the last one.
    int64_t shown = -1;
    const ProgressFn progress = [&](uint32_t done, uint32_t total) {
        // Widened to 64 bits so done * 200 cannot overflow. With total 4096, done 20 gives step 0
        // and done 21 gives step 1.
        const int64_t step = total ? int64_t(done) * 200 / total : 0;
        if (step == shown) return;
        shown = step;
        events_.publish("progress", Json{{"job", job}, {"done", done}, {"total", total}}.dump());
    };
    const UpdateResult r = board_.run([&](tools::BoardSession &, CatalogueSource &, UpdateSource &update) {
        return update.update(*capsule, progress);
    });
    const Json outcome = {{"job", job},         {"outcome", outcome_name(r.outcome)},
                          {"result", r.result}, {"result_name", r.result_name},
                          {"message", r.message}, {"words", r.words},
                          {"backup", r.backup.empty() ? Json() : Json(r.backup)}, {"blocks", r.blocks}};
    {
        // Cleared before publishing, so a listener that answers "outcome" with a new start() is
        // not turned away because of this job.
        std::lock_guard<std::mutex> lock(mutex_);
        last_ = outcome;
        last_["running"] = false;
        running_ = false;
    }
    events_.publish("outcome", outcome.dump());
    changes_.publish("changed", Json{{"what", "firmware"}, {"job", job}}.dump());
}

Json UpdateJobs::state() {
    std::lock_guard<std::mutex> lock(mutex_);
    return {{"capsule", check_.is_null() ? Json() : check_}, {"job", last_.is_null() ? Json() : last_}};
}

void UpdateJobs::wait() {
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        worker = std::move(worker_);
    }
    // Joined outside the lock because run() needs mutex_ to finish.
    if (worker.joinable()) worker.join();
}

}  // namespace serve
