// The board's state folder as a store. Every blob (flash contents, UEFI variables,
// CMOS) lives in a file of its own named by its content ("flash-<digest>.nv"; the flash
// file is a plain 16 MiB dump), and a manifest, state.json, names the files with their
// sizes and SHA-256 digests, under a format name, a version and a digest of its own.
// The manifest is written last and atomically: it is the commit point, so a run
// stopped at any moment leaves either the old manifest and its files or the new ones,
// and a file is never rewritten in place. A damaged, truncated, missing or foreign file
// is refused by name when it is read, never replaced by defaults.
#ifndef VBOARD_STATE_STORE_H
#define VBOARD_STATE_STORE_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vboard/core/durable_files.h"

namespace vboard {

class StateStore {
public:
    static constexpr const char *kManifest = "state.json";
    static constexpr const char *kFormat = "vboard state";
    static constexpr int kVersion = 1;
    static constexpr const char *kBackups = "backups";

    // The folder; empty: none (nothing is read or written). Forgets what was read.
    void set_folder(const std::string &folder);
    const std::string &folder() const { return folder_; }

    // Reads blob `name`: false when the folder holds no saved state or the state has no
    // such blob. Throws std::runtime_error naming the file, what is wrong with it and
    // the way out, when the manifest or the blob is damaged, missing or foreign.
    bool load(const std::string &name, std::vector<uint8_t> &out);
    // The same, the blob's file opened as it is (mapped where the system can: a large
    // blob costs its checksum, not a copy).
    bool load(const std::string &name, std::shared_ptr<const durable::FileBytes> &out);
    // A blob's file opened, its presence and size checked (refused as load() refuses),
    // its content checked against the manifest's checksum only by check(): a blob that
    // may never be looked at is not hashed.
    struct Opened {
        std::shared_ptr<const durable::FileBytes> bytes;
        std::string file;    // its full path
        std::string sha256;  // what the manifest says its content is
        // Throws like load() when the content is not the one the manifest names; the
        // hash runs beside `meanwhile` (sha256_hex_while), whose work the caller drops
        // when it throws.
        void check(const std::function<void()> &meanwhile = {}) const;
    };
    bool open(const std::string &name, Opened &out);
    // Keeps a blob for the next commit.
    void stage(const std::string &name, std::vector<uint8_t> data);
    // The same for bytes the caller keeps unchanged until the commit (not copied).
    void stage_borrowed(const std::string &name, const uint8_t *data, size_t size);
    // Writes the staged blobs whose content changed, each durably, then the manifest.
    // False with `error` ("FILE: reason"): the folder then holds the state as it was.
    bool commit(std::string &error);
    // Forgets the saved state: the manifest first (the commit point), then the blob
    // files. Other files of the folder (the lock, backups/) stay.
    bool erase_all(std::string &error);
    // The committed file that holds blob `name` with the content of digest `sha256`
    // (a full path), or empty.
    std::string committed_file(const std::string &name, const std::string &sha256);
    // Puts the committed state into the empty or new folder `to`: the blob files as
    // second names of the committed ones (they are never rewritten in place) and a copy
    // of the manifest. A run on `to` then reads exactly what was committed here, while
    // this folder goes on. False with `error`.
    bool snapshot(const std::string &to, std::string &error);
    // The committed file that holds blob `name` (a full path), or empty.
    std::string committed_file(const std::string &name);

    // Backups of a blob in the folder's backups/, named
    // "NAME-<UTC time>-<SHA-256>.bin", oldest first (full paths).
    std::vector<std::string> backups(const std::string &name) const;
    // Keeps `data` as the newest backup of blob `name` and answers its path. When the
    // committed blob file holds the same content the backup is a second name of it (no
    // data is written: the file the next commit replaces becomes the backup); a backup
    // of the same content is renamed to the new time. Beyond the newest `keep`, the
    // oldest are removed. False with `error`.
    bool keep_backup(const std::string &name, const std::vector<uint8_t> &data, unsigned keep,
                     std::string &path, std::string &error);
    // The same for `data` whose SHA-256 (hex) the caller knows: it is not hashed again.
    bool keep_backup(const std::string &name, const std::vector<uint8_t> &data, const std::string &sha256,
                     unsigned keep, std::string &path, std::string &error);
    // The SHA-256 (hex) of the committed blob `name`, or empty.
    std::string committed_sha256(const std::string &name);

private:
    struct Entry {
        std::string file;
        uint64_t size = 0;
        std::string sha256;
    };
    // Reads state.json once per folder; false when there is none. Throws like load().
    bool read_manifest();
    std::string path(const std::string &file) const { return folder_ + "/" + file; }

    std::string folder_;
    bool manifest_read_ = false;
    std::map<std::string, Entry> entries_;
    struct Staged {
        std::vector<uint8_t> owned;
        const uint8_t *data = nullptr;  // owned's, or the caller's
        size_t size = 0;
    };
    std::map<std::string, Staged> staged_;
};

}  // namespace vboard

#endif
