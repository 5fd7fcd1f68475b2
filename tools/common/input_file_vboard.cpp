// The tools' input limits are the virtual board's.
#include "input_file.h"

#include "vboard/core/input_limits.h"

namespace tools {

// The tools' header repeats the number so as not to include a board header; the build stops here
// if the two drift apart.
static_assert(kJsonDepthLimit == vboard::kJsonDepthLimit, "one JSON depth limit");

std::string ReadInputFile(const std::string &path, InputFile kind) {
    // The starting value only matters for a kind outside the enum, which is then read under the
    // settings profile's limit.
    vboard::InputKind board_kind = vboard::InputKind::SettingsProfile;
    switch (kind) {
    case InputFile::SettingsProfile: board_kind = vboard::InputKind::SettingsProfile; break;
    case InputFile::Capsule: board_kind = vboard::InputKind::Capsule; break;
    case InputFile::FlashImage: board_kind = vboard::InputKind::FlashImage; break;
    }
    return vboard::read_input_file(path, board_kind);
}

bool JsonDepthWithin(const std::string &text, unsigned limit, size_t *where) {
    return vboard::json_depth_within(text, limit, where);
}

}  // namespace tools
