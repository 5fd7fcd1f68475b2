// The board and its two modules behind one lock. The board and the modules are
// single-threaded, so every call into them from any request, the sensor tick or an
// update goes through `run`, one at a time. Nothing that can block on a socket runs
// under it.
#ifndef BRINDLECTL_SERVE_BOARD_ACCESS_H
#define BRINDLECTL_SERVE_BOARD_ACCESS_H

#include <mutex>

#include "board_session.h"
#include "catalogue_source.h"
#include "update_source.h"

namespace serve {

class BoardAccess {
public:
    BoardAccess(tools::BoardSession &session, CatalogueSource &catalogue, UpdateSource &update)
        : session_(session), catalogue_(catalogue), update_(update) {}

    // Calls fn(session, catalogue, update) with the lock held; returns what it returns.
    template <typename F>
    auto run(F &&fn) {
        std::lock_guard<std::mutex> lock(mutex_);
        return fn(session_, catalogue_, update_);
    }

private:
    std::mutex mutex_;
    tools::BoardSession &session_;
    CatalogueSource &catalogue_;
    UpdateSource &update_;
};

}  // namespace serve

#endif
