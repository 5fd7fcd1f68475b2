// Post-link step for the firmware update modules: writes the module marker into the
// DOS stub's message text at file offset 0x50 and recomputes the image checksum.
//
//   pe_marker FILE MARKER
//
// The stub must be the one the linker writes ("This program cannot be run in DOS
// mode." at 0x4E); any other stub fails the build. A file that already carries
// MARKER over that text (the step run twice) is accepted and only re-summed.
#include <cstdio>
#include <cstring>
#include <string>

#include "pe_image.h"

int main(int argc, char **argv) {
    if (argc != 3 || !*argv[2]) {
        std::fprintf(stderr, "usage: pe_marker FILE MARKER\n");
        return 2;
    }
    const std::string path = argv[1], marker = argv[2];
    pe::Image image;
    if (!image.load(path)) {
        std::fprintf(stderr, "pe_marker: %s: %s\n", path.c_str(), image.error().c_str());
        return 1;
    }
    const std::string stub = pe::kStubText;
    const size_t lead = pe::kMarkerOffset - pe::kStubTextOffset;  // "Th" stays
    if (marker.size() + lead > stub.size()) {
        std::fprintf(stderr, "pe_marker: marker longer than the stub text\n");
        return 2;
    }
    const std::string plain = image.text_at(pe::kStubTextOffset, stub.size());
    std::string marked = stub;
    marked.replace(lead, marker.size(), marker);
    if (plain != stub && plain != marked) {
        std::fprintf(stderr,
                     "pe_marker: %s: unexpected DOS stub (no \"%s\" at offset 0x%zX)\n",
                     path.c_str(), pe::kStubText, pe::kStubTextOffset);
        return 1;
    }
    std::memcpy(image.bytes().data() + pe::kMarkerOffset, marker.data(), marker.size());
    image.update_checksum();
    if (!image.save(path)) {
        std::fprintf(stderr, "pe_marker: %s: cannot write\n", path.c_str());
        return 1;
    }
    return 0;
}
