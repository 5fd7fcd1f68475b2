/*
 * Strings are recycled: clear() moves them to the spare list up to its limit, and write() takes
 * one from there before it makes a new one.
 */
#include "vboard/core/debug_stream.h"

#include <cstdio>

namespace vboard {

void DebugStream::clear() {
    for (std::string &line : lines_)
        if (spare_.size() < kSpareLines) spare_.push_back(std::move(line));
    lines_.clear();
}

void DebugStream::write(const char *text) {
    if (spare_.empty()) {
        lines_.emplace_back();
    } else {
        lines_.push_back(std::move(spare_.back()));
        spare_.pop_back();
    }
    // A null text is kept as an empty line.
    lines_.back().assign(text ? text : "");
    if (echo_) std::fputs(lines_.back().c_str(), stderr);
}

std::string DebugStream::text() const {
    std::string all;
    for (const std::string &line : lines_) all += line;
    return all;
}

}  // namespace vboard
