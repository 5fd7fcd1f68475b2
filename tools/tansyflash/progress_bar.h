// The update's progress on a terminal (stderr): blocks done of the total, the time
// since the writing began and the pace; nothing when stderr is not a terminal.
#ifndef TANSYFLASH_PROGRESS_BAR_H
#define TANSYFLASH_PROGRESS_BAR_H

#include <chrono>
#include <cstdint>

namespace tansyflash {

class ProgressBar {
public:
    explicit ProgressBar(bool wanted);
    void draw(uint32_t done, uint32_t total);
    // Ends the bar's line (drawn full when the update completed).
    void end(bool completed);

private:
    using Clock = std::chrono::steady_clock;
    void redraw(uint32_t done, uint32_t total);
    bool terminal_;
    int last_percent_ = -1;
    uint32_t total_ = 0;
    Clock::time_point started_{}, drawn_{};
};

}  // namespace tansyflash

#endif
