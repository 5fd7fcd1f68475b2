// Whole files in and out with sized reads and writes, failures carrying the system's
// reason ("new.cap: No such file or directory").
#ifndef TANSYFLASH_FILE_BYTES_H
#define TANSYFLASH_FILE_BYTES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vboard/core/page_bytes.h"

namespace tansyflash {

// A whole file in this process's memory, read with one sized read into fresh pages
// (not zero-filled first: a 16 MiB capsule is not written twice).
class FileBuffer {
public:
    uint8_t *data() { return bytes_.get(); }
    const uint8_t *data() const { return bytes_.get(); }
    size_t size() const { return size_; }
    void clear() {
        bytes_.reset();
        size_ = 0;
    }

private:
    friend bool read_file(const std::string &, FileBuffer &, std::string &);
    vboard::PageBytes bytes_;
    size_t size_ = 0;
};

// False with `error` "PATH: reason" (a folder is refused as one).
bool file_size(const std::string &path, size_t &size, std::string &error);
bool read_file(const std::string &path, std::vector<uint8_t> &data, std::string &error);
bool read_file(const std::string &path, FileBuffer &data, std::string &error);
bool write_file(const std::string &path, const std::vector<uint8_t> &data, std::string &error);

}  // namespace tansyflash

#endif
