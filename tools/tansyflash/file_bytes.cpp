/*
 * Reads whole files into a vector or a FileBuffer and writes a vector out, turning a failure into
 * false plus a "PATH: reason" text. Both readers share one template that takes the size first,
 * asks a callback for storage of that size, then fills it with a single read. Only the storage
 * differs between them, so the checks and the error wording stay the same.
 */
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

// Reads the whole file into the storage `place` gives for its size.
template <typename Place>
bool read_whole(const std::string &path, Place place, std::string &error) {
    size_t size = 0;
    if (!file_size(path, size, error)) return false;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return fail(error, path, std::strerror(errno));
    uint8_t *data = place(size);
    // An empty file still gets its storage from place, but the read is skipped and n equals size.
    const size_t n = size == 0 ? 0 : std::fread(data, 1, size, f);
    // A file that shrank after its size was taken gives a short read without a stream error, hence
    // the separate wording below.
    const bool short_read = n != size;
    // Saved before fclose, which may overwrite errno.
    const int read_errno = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (short_read) return fail(error, path, read_errno ? std::strerror(read_errno) : "changed while it was read");
    return true;
}

}  // namespace

bool file_size(const std::string &path, size_t &size, std::string &error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(error, path, std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return fail(error, path, "is a folder, not a file");
    size = size_t(st.st_size);
    return true;
}

bool read_file(const std::string &path, std::vector<uint8_t> &data, std::string &error) {
    data.clear();
    return read_whole(path, [&](size_t size) { return data.resize(size), data.data(); }, error);
}

bool read_file(const std::string &path, FileBuffer &data, std::string &error) {
    data.clear();
    const bool read = read_whole(path,
                                 [&](size_t size) {
                                     data.bytes_ = vboard::page_bytes(size, vboard::PageUse::Whole);
                                     data.size_ = size;
                                     return data.bytes_.get();
                                 },
                                 error);
    // Drops partly filled pages, so a failed read leaves an empty buffer.
    if (!read) data.clear();
    return read;
}

bool write_file(const std::string &path, const std::vector<uint8_t> &data, std::string &error) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return fail(error, path, std::strerror(errno));
    const bool written = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // Kept for a failed fwrite, since fclose may change errno.
    const int write_errno = errno;
    // Buffered bytes may leave the process only here, so a failing close counts as a failed write.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) return fail(error, path, std::strerror(written ? errno : write_errno));
    return true;
}

}  // namespace tansyflash
