// The firmware panel's work: the uploaded capsule and its check, and updates run one at
// a time on a thread of their own (the board lock held for the update only), each a job
// whose progress and outcome are published as "progress" ({job, done, total}) and
// "outcome" ({job, outcome, result, result_name, message, words, backup, blocks}) events.
#ifndef BRINDLECTL_SERVE_UPDATE_JOBS_H
#define BRINDLECTL_SERVE_UPDATE_JOBS_H

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "board_access.h"
#include "event_hub.h"

namespace serve {

class UpdateJobs {
public:
    // `changes` hears a "changed" event when an update has ended.
    UpdateJobs(BoardAccess &board, EventHub &events, EventHub &changes);
    ~UpdateJobs();

    // Keeps the capsule and checks it (nothing is written); the verdict.
    Json upload(std::vector<uint8_t> capsule);
    // Starts an update of the kept capsule: 202 with {"job": N}; 400 without a capsule,
    // 409 while one runs.
    int start(Json &out);
    // The kept capsule, its check, the last job.
    Json state();
    // Waits for a running update to end.
    void wait();

private:
    void run(uint64_t job, std::shared_ptr<const std::vector<uint8_t>> capsule);

    BoardAccess &board_;
    EventHub &events_, &changes_;
    std::mutex mutex_;
    std::shared_ptr<const std::vector<uint8_t>> capsule_;
    Json check_, last_;
    uint64_t jobs_ = 0;
    bool running_ = false;
    std::thread worker_;
};

}  // namespace serve

#endif
