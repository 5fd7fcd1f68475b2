// The debugger output stream: every OutputDebugStringA text, in order.
#ifndef VBOARD_DEBUG_STREAM_H
#define VBOARD_DEBUG_STREAM_H

#include <string>
#include <vector>

namespace vboard {

class DebugStream {
public:
    void reset(bool echo) {
        clear();
        echo_ = echo;
    }
    // The texts forgotten; the echo stays as it is.
    void clear();
    void write(const char *text);
    void set_echo(bool echo) { echo_ = echo; }
    const std::vector<std::string> &lines() const { return lines_; }
    // All texts joined, as a debugger would show them.
    std::string text() const;

private:
    std::vector<std::string> lines_;
    // Texts of earlier lives, kept for their buffers: a board that resets per run
    // would otherwise allocate every line again.
    static constexpr size_t kSpareLines = 4096;
    std::vector<std::string> spare_;
    bool echo_ = false;
};

}  // namespace vboard

#endif
