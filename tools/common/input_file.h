// Files a user hands a tool (a settings profile, a capsule): read no further than the
// limit of their kind, and a JSON file nested no deeper than kJsonDepthLimit before a
// parser walks it. The limits are the platform's own (the board refuses the same files
// the same way); input_file_vboard.cpp forwards to them.
#ifndef TOOLS_COMMON_INPUT_FILE_H
#define TOOLS_COMMON_INPUT_FILE_H

#include <cstddef>
#include <string>

namespace tools {

enum class InputFile { SettingsProfile, Capsule, FlashImage };

constexpr unsigned kJsonDepthLimit = 64;

// The whole file, at most its kind's limit. Throws std::runtime_error naming the file
// and the reason (unreadable, or larger than the limit of its kind).
std::string ReadInputFile(const std::string &path, InputFile kind);

// Whether no array or object in `text` lies deeper than `limit` levels; on false
// `where` is the offset of the bracket that goes too deep.
bool JsonDepthWithin(const std::string &text, unsigned limit, size_t *where = nullptr);

}  // namespace tools

#endif
