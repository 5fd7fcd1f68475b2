/*
 * Both tick() and sleep() move time through advance(), which runs the due events in order of their
 * time, and those of equal time in the order they were scheduled.
 */
#include "vboard/core/clock.h"

namespace vboard {

void Clock::reset(uint32_t start, uint32_t step_per_read) {
    start_ = start;
    step_ = step_per_read;
    elapsed_ = 0;
    slept_ = 0;
    sleep_calls_ = 0;
    events_.clear();
}

uint32_t Clock::tick() {
    const uint32_t now = tick_count();
    advance(step_);
    return now;
}

void Clock::sleep(uint32_t ms) {
    ++sleep_calls_;
    slept_ += ms;
    advance(ms);
}

void Clock::at(uint64_t at_ms, std::function<void()> fn) { events_.emplace(at_ms, std::move(fn)); }

void Clock::advance(uint32_t ms) {
    elapsed_ += ms;
    // An event may schedule another; take them one at a time.
    while (!events_.empty() && events_.begin()->first <= elapsed_) {
        // Taken out of the map before it runs, so `fn` may call at() or sleep() without upsetting
        // this loop.
        auto fn = std::move(events_.begin()->second);
        events_.erase(events_.begin());
        fn();
    }
}

}  // namespace vboard
