#include "file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace tansyflash {

namespace {

bool fail(std::string &error, const std::string &path, const std::string &reason) {
    error = path + ": " + reason;
    return false;
}

}  // namespace

bool read_file(const std::string &path, std::vector<uint8_t> &data, std::string &error) {
    data.clear();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(error, path, std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return fail(error, path, "is a folder, not a file");
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return fail(error, path, std::strerror(errno));
    data.resize(size_t(st.st_size));
    const size_t n = data.empty() ? 0 : std::fread(data.data(), 1, data.size(), f);
    const bool short_read = n != data.size();
    const int read_errno = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (short_read) return fail(error, path, read_errno ? std::strerror(read_errno) : "changed while it was read");
    return true;
}

bool write_file(const std::string &path, const std::vector<uint8_t> &data, std::string &error) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return fail(error, path, std::strerror(errno));
    const bool written = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    const int write_errno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) return fail(error, path, std::strerror(written ? errno : write_errno));
    return true;
}

}  // namespace tansyflash
