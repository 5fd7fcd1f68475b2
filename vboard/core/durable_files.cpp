/*
 * Wraps the file calls of Windows and POSIX in small functions and builds whole-file reads,
 * replacement and locking on them. A replacement runs write_temporary() and then put_in_place(),
 * in that order, so the final name never stands for half-written data. Both ways of reading report
 * a missing file apart from a failed one, and open_file_bytes() falls back to read_file() where it
 * gets no mapping. Failures are returned with their reason in `error`. FileLock keeps its
 * descriptor open from acquire() to release(), since the lock lives with it.
 */
#include "vboard/core/durable_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <direct.h>
#include <io.h>
#else
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vboard {
namespace durable {

namespace {

#ifdef _WIN32
// Without _O_BINARY the C runtime would translate line ends, and the bytes and their count would
// no longer match the file.
constexpr int kReadFlags = _O_RDONLY | _O_BINARY;
constexpr int kWriteFlags = _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY;
// No truncation, here or in the POSIX flags: a run that only tries for the lock must not wipe the
// holder's text.
constexpr int kLockFlags = _O_RDWR | _O_CREAT | _O_BINARY;
int open_file(const std::string &path, int flags) { return ::_open(path.c_str(), flags, _S_IREAD | _S_IWRITE); }
long long io_read(int fd, void *p, size_t n) { return ::_read(fd, p, unsigned(n)); }
long long io_write(int fd, const void *p, size_t n) { return ::_write(fd, p, unsigned(n)); }
int close_file(int fd) { return ::_close(fd); }
int flush_file(int fd) { return ::_commit(fd); }  // FlushFileBuffers
std::string windows_error() {
    char text[256];
    const DWORD code = GetLastError();
    if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                        text, sizeof text, nullptr))
        return "error " + std::to_string(code);
    std::string s = text;
    // The system ends its messages with a full stop and a line break, which would split the error
    // line this text is put into.
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.'))
        s.pop_back();
    return s;
}
void pause_ms(unsigned ms) { ::Sleep(ms); }
// The lock covers one byte far past the holder text, which stays readable (Windows
// locks are mandatory for the range they cover).
constexpr DWORD kLockByte = 0x7FFFFFFF;
#else
// O_CLOEXEC keeps the descriptors out of programs started with exec; an inherited lock descriptor
// would keep the lock held after this process has gone.
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC;
constexpr int kWriteFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
constexpr int kLockFlags = O_RDWR | O_CREAT | O_CLOEXEC;
int open_file(const std::string &path, int flags) { return ::open(path.c_str(), flags, 0644); }
long long io_read(int fd, void *p, size_t n) { return ::read(fd, p, n); }
long long io_write(int fd, const void *p, size_t n) { return ::write(fd, p, n); }
int close_file(int fd) { return ::close(fd); }
int flush_file(int fd) { return ::fsync(fd); }
void pause_ms(unsigned ms) { ::usleep(ms * 1000u); }
#endif

bool fail(std::string &error, const std::string &path, const std::string &reason) {
    error = path + ": " + reason;
    return false;
}

// Writes all of `data` to the open file and flushes it to disk.
bool write_all(int fd, const uint8_t *data, size_t size) {
    while (size > 0) {
        // At most 16 MiB per call, and a call may take less than it was given, so the loop goes on
        // from what was accepted. 40 MiB go out as 16, 16 and 8 when each piece is taken whole.
        const size_t piece = std::min<size_t>(size, 1u << 24);
        const long long n = io_write(fd, data, piece);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            // A write that takes nothing sets no errno, so one is set here for the caller's
            // last_error().
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    // The flush has to come before the rename: otherwise a crash could leave the new name on a
    // file whose data never reached the disk.
    return flush_file(fd) == 0;
}

}  // namespace

// Reads errno, so it must be called before a close or remove that could change it.
std::string last_error() { return std::strerror(errno); }

namespace {

// Opens a plain file for reading: Done with `fd` and its `size`, or Missing / Failed.
Read open_plain_file(const std::string &path, int &fd, size_t &size, std::string &error) {
    fd = open_file(path, kReadFlags);
    if (fd < 0) {
        if (errno == ENOENT) return Read::Missing;
        fail(error, path, last_error());
        return Read::Failed;
    }
    struct stat st {};
    // POSIX lets a folder be opened for reading, so the kind is checked here. Asking the
    // descriptor and not the path makes sure that the file checked is the one read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fail(error, path, S_ISDIR(st.st_mode) ? "is a folder" : "not a plain file");
        close_file(fd);
        return Read::Failed;
    }
    size = size_t(st.st_size);
    return Read::Done;
}

}  // namespace

Read read_file(const std::string &path, std::vector<uint8_t> &out, std::string &error) {
    out.clear();
    int fd = -1;
    size_t size = 0;
    const Read opened = open_plain_file(path, fd, size, error);
    if (opened != Read::Done) return opened;
    // The size is fixed at opening: bytes appended later are not read, and a file that has shrunk
    // since ends in Failed.
    out.resize(size);
    size_t done = 0;
    while (done < out.size()) {
        const long long n = io_read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fail(error, path, n < 0 ? last_error() : "shorter than its size");
            close_file(fd);
            return Read::Failed;
        }
        done += size_t(n);
    }
    close_file(fd);
    return Read::Done;
}

FileBytes::~FileBytes() {
#ifndef _WIN32
    // Only a mapping needs releasing by hand; bytes that were read belong to the vector.
    if (mapped_) ::munmap(const_cast<uint8_t *>(data_), size_);
#endif
}

Read open_file_bytes(const std::string &path, std::shared_ptr<const FileBytes> &out, std::string &error) {
    auto bytes = std::make_shared<FileBytes>();
    // Cleared before anything can fail, so `out` is set only when the result is Done.
    out.reset();
#ifndef _WIN32
    int fd = -1;
    size_t size = 0;
    const Read opened = open_plain_file(path, fd, size, error);
    if (opened != Read::Done) return opened;
    // mmap refuses a length of zero, so an empty file takes the reading path below and comes out
    // with size 0. A file that cannot be mapped goes the same way.
    if (size > 0) {
        void *p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            // The mapping stays valid after its descriptor is closed.
            close_file(fd);
            bytes->data_ = static_cast<const uint8_t *>(p);
            bytes->size_ = size;
            bytes->mapped_ = true;
            out = std::move(bytes);
            return Read::Done;
        }
    }
    close_file(fd);
#endif
    const Read r = read_file(path, bytes->read_, error);
    if (r != Read::Done) return r;
    // `data_` points into the object's own vector, which must not change from here on. Moving the
    // shared pointer leaves the object where it is.
    bytes->data_ = bytes->read_.data();
    bytes->size_ = bytes->read_.size();
    out = std::move(bytes);
    return Read::Done;
}

bool replace_file(const std::string &path, const uint8_t *data, size_t size, std::string &error) {
    // Beside the target, so the rename stays within one file system. The name is fixed, so two
    // writers of one path would share the temporary: there may be only one at a time.
    const std::string tmp = path + ".tmp";
    return write_temporary(tmp, data, size, error) && put_in_place(tmp, path, error);
}

bool write_temporary(const std::string &tmp, const uint8_t *data, size_t size, std::string &error) {
    const int fd = open_file(tmp, kWriteFlags);
    if (fd < 0) return fail(error, tmp, last_error());
    if (!write_all(fd, data, size)) {
        // The reason is taken first, as closing and removing can overwrite errno.
        const std::string reason = last_error();
        close_file(fd);
        std::remove(tmp.c_str());
        return fail(error, tmp, reason);
    }
    // Some file systems report a write error only at the close, so it counts as a failed write.
    if (close_file(fd) != 0) {
        const std::string reason = last_error();
        std::remove(tmp.c_str());
        return fail(error, tmp, reason);
    }
    return true;
}

bool put_in_place(const std::string &tmp, const std::string &path, std::string &error) {
    if (!rename_over(tmp, path, error)) {
        std::remove(tmp.c_str());
        return false;
    }
    // The rename is an entry in the folder and needs a flush of its own. For "state/a.bin" the
    // folder is "state", for a bare "a.bin" it is ".".
    const size_t slash = path.find_last_of("/\\");
    return sync_folder(slash == std::string::npos ? "." : path.substr(0, slash), error);
}

bool rename_over(const std::string &from, const std::string &to, std::string &error) {
#ifdef _WIN32
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name exists.
    // MOVEFILE_WRITE_THROUGH waits until the move is on disk, which is why sync_folder() has
    // nothing to do on Windows.
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(error, to, windows_error());
#else
    if (std::rename(from.c_str(), to.c_str()) != 0) return fail(error, to, last_error());
#endif
    return true;
}

bool sync_folder(const std::string &folder, std::string &error) {
#ifdef _WIN32
    (void)folder;
    (void)error;
    return true;
#else
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(error, folder, last_error());
    const bool ok = ::fsync(fd) == 0;
    const std::string reason = ok ? "" : last_error();
    ::close(fd);
    return ok || fail(error, folder, reason);
#endif
}

bool is_folder(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool make_folder(const std::string &folder, std::string &error) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) || fail(error, folder, "not a folder");
#ifdef _WIN32
    if (::_mkdir(folder.c_str()) != 0 && errno != EEXIST) return fail(error, folder, last_error());
#else
    // Another run may make the folder between the stat and this call, so EEXIST is no error. One
    // level is made; the parent must exist.
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return fail(error, folder, last_error());
#endif
    return true;
}

bool hard_link(const std::string &from, const std::string &to, std::string &error) {
#ifdef _WIN32
    // CreateHardLinkA takes the new name first, the reverse of link().
    if (!CreateHardLinkA(to.c_str(), from.c_str(), nullptr)) return fail(error, to, windows_error());
#else
    if (::link(from.c_str(), to.c_str()) != 0) return fail(error, to, last_error());
#endif
    return true;
}

bool remove_file(const std::string &path, std::string &error) {
    if (std::remove(path.c_str()) != 0 && errno != ENOENT) return fail(error, path, last_error());
    return true;
}

std::vector<std::string> list_folder(const std::string &folder) {
    std::vector<std::string> names;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    // The system returns names in no set order.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives up a lock this object already holds, then tries at once and every 50 ms after. With
// `wait_ms` 120 it tries at 0, 50, 100 and 150 ms and fails at the last; with 0 it tries once.
bool FileLock::acquire(const std::string &path, const std::string &holder, unsigned wait_ms,
                       std::string &error) {
    release();
    const int fd = open_file(path, kLockFlags);
    if (fd < 0) return fail(error, path, last_error());
    const unsigned kPoll = 50;
    for (unsigned waited = 0;; waited += kPoll) {
#ifdef _WIN32
        OVERLAPPED at{};
        at.Offset = kLockByte;
        const bool got = LockFileEx(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)),
                                    LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
        const bool busy = !got && GetLastError() == ERROR_LOCK_VIOLATION;
        const std::string reason = got ? "" : windows_error();
#else
        // flock belongs to the open file and not to the process, so a second FileLock on the same
        // path is kept out even within one process.
        const bool got = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        const bool busy = !got && errno == EWOULDBLOCK;
        const std::string reason = got ? "" : last_error();
#endif
        if (got) break;
        // Only a lock held elsewhere is worth waiting for; other errors end the attempt at once
        // with their own reason.
        if (!busy || waited >= wait_ms) {
            std::vector<uint8_t> text;
            // Failing to read the holder's text must not hide the real error, so that reason is
            // dropped; an empty text becomes "holder unknown".
            std::string ignored;
            read_file(path, text, ignored);
            close_file(fd);
            if (!busy) return fail(error, path, reason);
            std::string who(text.begin(), text.end());
            while (!who.empty() && (who.back() == '\n' || who.back() == '\r')) who.pop_back();
            char waited_text[32];
            std::snprintf(waited_text, sizeof waited_text, "%.1f", wait_ms / 1000.0);
            error = "the state folder is in use by another run (" +
                    (who.empty() ? std::string("holder unknown") : who) + "); waited " + waited_text +
                    " s for it (lock " + path + ")";
            return false;
        }
        pause_ms(kPoll);
    }
    // Who holds it, for a run that has to wait.
    const std::time_t now = std::time(nullptr);
    char since[32] = "";
    std::strftime(since, sizeof since, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
#ifdef _WIN32
    const int pid = int(GetCurrentProcessId());
    ::_chsize(fd, 0);
    ::_lseek(fd, 0, SEEK_SET);
#else
    const int pid = int(::getpid());
    // Emptied only once the lock is held, and before writing: a shorter text would leave the tail
    // of the last holder's behind.
    if (::ftruncate(fd, 0) != 0) { /* the text is only informative */ }
    ::lseek(fd, 0, SEEK_SET);
#endif
    const std::string text = "process " + std::to_string(pid) + ", " + holder + ", since " + since + "\n";
    if (io_write(fd, text.data(), text.size()) < 0) { /* informative only */ }
    // Set only on success, so held() stays false after a failed acquire().
    fd_ = fd;
    return true;
}

// Does nothing when no lock is held, so the destructor may follow an explicit call. The lock file
// stays on disk: if it were removed, one run could hold the deleted file while another locks a new
// one of the same name.
void FileLock::release() {
    if (fd_ < 0) return;
#ifdef _WIN32
    OVERLAPPED at{};
    at.Offset = kLockByte;
    // Must name the same single byte that acquire() locked.
    UnlockFileEx(reinterpret_cast<HANDLE>(::_get_osfhandle(fd_)), 0, 1, 0, &at);
#else
    ::flock(fd_, LOCK_UN);
#endif
    close_file(fd_);
    fd_ = -1;
}

}  // namespace durable
}  // namespace vboard
