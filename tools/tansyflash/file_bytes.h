// Whole files in and out with sized reads and writes, failures carrying the system's
// reason ("new.cap: No such file or directory").
#ifndef TANSYFLASH_FILE_BYTES_H
#define TANSYFLASH_FILE_BYTES_H

#include <cstdint>
#include <string>
#include <vector>

namespace tansyflash {

// False with `error` "PATH: reason" (a folder is refused as one).
bool read_file(const std::string &path, std::vector<uint8_t> &data, std::string &error);
bool write_file(const std::string &path, const std::vector<uint8_t> &data, std::string &error);

}  // namespace tansyflash

#endif
