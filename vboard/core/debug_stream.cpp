#include "vboard/core/debug_stream.h"

#include <cstdio>

namespace vboard {

void DebugStream::write(const char *text) {
    lines_.emplace_back(text ? text : "");
    if (echo_) std::fputs(lines_.back().c_str(), stderr);
}

std::string DebugStream::text() const {
    std::string all;
    for (const std::string &line : lines_) all += line;
    return all;
}

}  // namespace vboard
