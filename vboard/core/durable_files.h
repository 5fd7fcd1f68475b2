// The file operations the board's state store is built on, the same on Linux and
// Windows: whole-file reads, durable replacement (a temporary file flushed to disk,
// renamed over the old one, the folder flushed), hard links, and the advisory lock
// that keeps one writer in a state folder. The only file of the board that knows the
// operating system's file calls (durable_files.cpp).
#ifndef VBOARD_DURABLE_FILES_H
#define VBOARD_DURABLE_FILES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vboard {
namespace durable {

enum class Read { Done, Missing, Failed };
// Reads the whole file with sized reads. Failed: `error` is "PATH: reason".
Read read_file(const std::string &path, std::vector<uint8_t> &out, std::string &error);
// A file's bytes as they were when it was opened: mapped read-only where the system
// can (the page cache is not copied, and pages are read only when looked at), read
// whole elsewhere. The state store's files are never rewritten in place (a new file is
// renamed over the old name), so a mapping keeps showing what was read.
class FileBytes {
public:
    FileBytes() = default;
    ~FileBytes();
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;
    const uint8_t *data() const { return data_; }
    size_t size() const { return size_; }

private:
    friend Read open_file_bytes(const std::string &, std::shared_ptr<const FileBytes> &, std::string &);
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
    std::vector<uint8_t> read_;  // where it could not be mapped
};
// Opens the whole file. Failed: `error` is "PATH: reason".
Read open_file_bytes(const std::string &path, std::shared_ptr<const FileBytes> &out, std::string &error);
// `path` holds `data` afterwards, or (false) is as before: PATH.tmp is written, flushed
// to disk, renamed over PATH, and the folder is flushed.
bool replace_file(const std::string &path, const uint8_t *data, size_t size, std::string &error);
// The two halves of replace_file: `temporary` written (made or emptied first), flushed
// to disk and closed, removed when that fails; then renamed over `path`, the folder
// flushed (the temporary removed when that fails).
bool write_temporary(const std::string &temporary, const uint8_t *data, size_t size, std::string &error);
bool put_in_place(const std::string &temporary, const std::string &path, std::string &error);
// Flushes the folder's entries (renames, new names) to disk. Windows has no such call
// (its renames are written through), so there it does nothing.
bool sync_folder(const std::string &folder, std::string &error);
// Makes the folder when it does not exist; false when it cannot, or the path is
// something other than a folder.
bool make_folder(const std::string &folder, std::string &error);
bool is_folder(const std::string &path);
bool exists(const std::string &path);
// A second name for an existing file (no data is copied); false when the file system
// has no hard links or the new name exists.
bool hard_link(const std::string &from, const std::string &to, std::string &error);
// Renames over an existing name.
bool rename_over(const std::string &from, const std::string &to, std::string &error);
// Removes a file; a missing one is no error.
bool remove_file(const std::string &path, std::string &error);
// The names in a folder (no "." and ".."), sorted; empty when it cannot be read.
std::vector<std::string> list_folder(const std::string &folder);
// The system's text for the last failed call, e.g. "Permission denied".
std::string last_error();

// An exclusive advisory lock on a file, held until release() or destruction. The
// lock file also says who holds it (`holder` and the process id), for a second run
// to tell its user.
class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock() { release(); }
    // Tries for up to `wait_ms`; false with `error` (who holds it, or why the file
    // could not be opened).
    bool acquire(const std::string &path, const std::string &holder, unsigned wait_ms,
                 std::string &error);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace durable
}  // namespace vboard

#endif
