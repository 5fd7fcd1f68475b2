// The end-to-end floor of `tansyflash update`: the least a program can do to carry out
// the same update of the same state folder. It reads the capsule and the saved flash
// file whole (one sized read each), compares the capsule's ROM image with the flash,
// copies both (32 MiB) as an update moves them, and, when they differ, writes the new
// flash file durably beside the old one (written, flushed, renamed over, the folder
// flushed), as the state store does.
//
// usage: bench_e2e_floor CAPSULE FLASH_FILE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/common/capsule_signing.h"

namespace {

bool read_whole(const char *path, std::vector<unsigned char> &out) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    out.resize(size_t(st.st_size));
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    return done == out.size();
}

bool write_durably(const std::string &path, const unsigned char *data, size_t size) {
    const std::string tmp = path + ".floor.tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    const bool ok = done == size && ::fsync(fd) == 0 && ::close(fd) == 0 && ::rename(tmp.c_str(), path.c_str()) == 0;
    const size_t slash = path.find_last_of('/');
    const int dir = ::open(slash == std::string::npos ? "." : path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY);
    const bool synced = dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0) ::close(dir);
    return ok && synced;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s CAPSULE FLASH_FILE\n", argv[0]);
        return 2;
    }
    std::vector<unsigned char> capsule, flash;
    if (!read_whole(argv[1], capsule) || !read_whole(argv[2], flash) || capsule.size() != tools::kCapsuleSize ||
        flash.size() != tools::kRomImageSize) {
        std::fprintf(stderr, "%s: cannot read the capsule and the flash file\n", argv[0]);
        return 1;
    }
    const unsigned char *image = capsule.data() + tools::kCapsuleHeaderSize;
    const bool differs = std::memcmp(image, flash.data(), tools::kRomImageSize) != 0;
    std::vector<unsigned char> scratch(2 * size_t(tools::kRomImageSize));
    std::memcpy(scratch.data(), image, tools::kRomImageSize);
    std::memcpy(scratch.data() + tools::kRomImageSize, flash.data(), tools::kRomImageSize);
    if (differs && !write_durably(argv[2], scratch.data(), tools::kRomImageSize)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    volatile unsigned char sink = scratch[tools::kRomImageSize - 1];  // the copy is not optimised away
    (void)sink;
    return 0;
}
