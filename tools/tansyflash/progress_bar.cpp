/*
 * Draws a one-line progress bar on stderr by rewriting the same line after a carriage return.
 * draw() limits the rate and hands over to redraw(), and end() closes the line. A last_percent_ of
 * -1 means that no bar is open: the next draw() then starts the clock, and end() does nothing.
 */
#include "progress_bar.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace tansyflash {

ProgressBar::ProgressBar(bool wanted) : terminal_(wanted && isatty(fileno(stderr)) != 0) {}

void ProgressBar::draw(uint32_t done, uint32_t total) {
    if (!terminal_ || total == 0) return;
    const Clock::time_point now = Clock::now();
    if (last_percent_ < 0) started_ = now;
    total_ = total;
    // Widened to 64 bits first, since 50,000,000 blocks times 100 would overflow 32 bits.
    const int percent = int(uint64_t(done) * 100 / total);
    // Redrawn at each new percent, and at most ten times a second in between.
    if (percent == last_percent_ && now - drawn_ < std::chrono::milliseconds(100)) return;
    last_percent_ = percent;
    drawn_ = now;
    redraw(done, total);
}

void ProgressBar::redraw(uint32_t done, uint32_t total) {
    const int percent = int(uint64_t(done) * 100 / total);
    const double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
    const int width = 30, filled = percent * width / 100;
    std::fprintf(stderr, "\r[%-*s] %3d%% %u/%u blocks %5.1f s %6.0f blocks/s", width,
                 std::string(size_t(filled), '#').c_str(), percent, unsigned(done), unsigned(total), elapsed,
                 elapsed > 0 ? done / elapsed : 0.0);
    std::fflush(stderr);
}

void ProgressBar::end(bool completed) {
    if (!terminal_ || last_percent_ < 0) return;
    if (completed) redraw(total_, total_);
    std::fputc('\n', stderr);
    // Back to the state without a bar, so a later draw() measures its time afresh.
    last_percent_ = -1;
}

}  // namespace tansyflash
