// Size limits of the files the board reads, and the nesting bound of its JSON inputs.
#include "vboard/core/input_limits.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace vboard {

namespace {

// Ties an input kind to its limit, so that input_limit can look it up by searching instead of
// relying on the order of the enumerators.
struct KindRow {
    InputKind kind;
    InputLimit limit;
};
// A profile of the whole board is some tens of KiB; a PEM key a few KiB; an image is
// the flash chip; a capsule its 4 KiB header and the image.
constexpr KindRow kLimits[] = {
    {.kind = InputKind::BoardProfile, .limit = {.kind = "board profile", .bytes = 0x400000}},
    {.kind = InputKind::PublicKey, .limit = {.kind = "public key", .bytes = 0x10000}},
    {.kind = InputKind::FlashImage, .limit = {.kind = "flash image", .bytes = 0x1000000}},
    {.kind = InputKind::Capsule, .limit = {.kind = "capsule", .bytes = 0x1001000}},
    {.kind = InputKind::SettingsProfile, .limit = {.kind = "settings profile", .bytes = 0x400000}},
};

}  // namespace

const InputLimit &input_limit(InputKind kind) {
    for (const KindRow &row : kLimits)
        if (row.kind == kind) return row.limit;
    // Reached only when a kind has no entry in kLimits, so a new InputKind needs a row there. It
    // is a logic_error because no input file can cause it.
    throw std::logic_error("input_limit: a kind without a row");
}

std::string read_input_file(const std::string &path, InputKind kind) {
    const InputLimit &limit = input_limit(kind);
    // The deleter closes the file on every way out, including the throws below; it does not run
    // when fopen returned null.
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) throw std::runtime_error(std::string("cannot read ") + limit.kind + " " + path);
    std::string bytes;
    char chunk[0x10000];
    for (;;) {
        const size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        if (n == 0) break;
        // Checked before the append, so the string never grows past the limit and an endless
        // device stops here. A public key of 65536 bytes passes, as the sum equals the limit; one
        // more byte arrives in a second chunk and throws.
        if (bytes.size() + n > limit.bytes)
            throw std::runtime_error(std::string(limit.kind) + " " + path + " is larger than " +
                                     std::to_string(limit.bytes) + " bytes, the limit of a " + limit.kind);
        bytes.append(chunk, n);
    }
    // fread returns 0 both at the end of the file and on an error, so only this test keeps a
    // partly read file from being returned as whole.
    if (std::ferror(file.get())) throw std::runtime_error(std::string("cannot read ") + limit.kind + " " + path);
    return bytes;
}

// One pass with a counter and no recursion. With limit 2, "[[[" raises depth to 3 at offset 2, so
// `where` becomes 2 and the result is false. Bracket kinds are not matched against each other.
bool json_depth_within(const std::string &text, unsigned limit, size_t *where) {
    unsigned depth = 0;
    bool in_string = false, escaped = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string and a bracket after it is not counted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                if (where) *where = i;
                return false;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}  // namespace vboard
