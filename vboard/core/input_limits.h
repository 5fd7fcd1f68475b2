// What the board (and the tools over it) read from files given by a user: each kind
// of file has a size limit fitting it, read no further than that, and a JSON file is
// nested no deeper than kJsonDepthLimit before a parser sees it. Refusals name the
// file, what was over and the limit.
#ifndef VBOARD_INPUT_LIMITS_H
#define VBOARD_INPUT_LIMITS_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace vboard {

enum class InputKind { BoardProfile, PublicKey, FlashImage, Capsule, SettingsProfile };

struct InputLimit {
    const char *kind;  // as refusals name it: "board profile", "public key", ...
    uint64_t bytes;    // the largest file of that kind
};
const InputLimit &input_limit(InputKind kind);

// The whole file, at most its kind's limit. Throws std::runtime_error("cannot read
// public key FILE") or ("public key FILE is larger than 65536 bytes, the limit of a
// public key") (a device such as /dev/zero is refused the same way).
std::string read_input_file(const std::string &path, InputKind kind);

constexpr unsigned kJsonDepthLimit = 64;
// Whether no array or object in `text` lies deeper than `limit` levels (strings are
// skipped); on false `where` is the offset of the bracket that goes too deep.
bool json_depth_within(const std::string &text, unsigned limit, size_t *where = nullptr);

}  // namespace vboard

#endif
