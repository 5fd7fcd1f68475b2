// Virtual time: GetTickCount advances on every call, Sleep by its argument, and
// firmware events scheduled on the clock run when time passes them.
#ifndef VBOARD_CLOCK_H
#define VBOARD_CLOCK_H

#include <cstdint>
#include <functional>
#include <map>

namespace vboard {

class Clock {
public:
    void reset(uint32_t start, uint32_t step_per_read);
    // GetTickCount: the current count, then time moves on by one step.
    uint32_t tick();
    // Sleep: time moves on by `ms`.
    void sleep(uint32_t ms);
    // Time elapsed since reset, in milliseconds, without wrap.
    uint64_t now() const { return elapsed_; }
    uint32_t tick_count() const { return static_cast<uint32_t>(start_ + elapsed_); }
    uint64_t slept() const { return slept_; }
    uint64_t sleep_calls() const { return sleep_calls_; }
    // Runs `fn` once the elapsed time reaches `at_ms`.
    void at(uint64_t at_ms, std::function<void()> fn);

private:
    void advance(uint32_t ms);
    uint32_t start_ = 0;
    uint32_t step_ = 1;
    uint64_t elapsed_ = 0;
    uint64_t slept_ = 0;
    uint64_t sleep_calls_ = 0;
    std::multimap<uint64_t, std::function<void()>> events_;
};

}  // namespace vboard

#endif
