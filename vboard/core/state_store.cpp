/*
 * Saves named blobs as files named by their content and makes a new set current by replacing the
 * manifest last. Staged blobs wait in memory until commit() hashes them, writes the changed ones
 * and then the manifest; open() and load() go the other way, from the manifest's entry to the
 * file. Both directions share entries_, the manifest as last read or written, which
 * read_manifest() fills on first need. Reading refuses bad state by throwing, while commit() turns
 * such a refusal into false with an error text. Backups stand outside the manifest and are found
 * by file name alone.
 */
#include "vboard/core/state_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "vboard/core/durable_files.h"
#include "vboard/core/sha256.h"

namespace vboard {

namespace {

using Json = nlohmann::json;

const char *const kWayOut =
    "; the saved state cannot be used as it is: --reset starts again from the board's defaults "
    "(it forgets the saved settings and flash; backups/ is kept)";

[[noreturn]] void refuse(const std::string &file, const std::string &what) {
    throw std::runtime_error("state file " + file + ": " + what + kWayOut);
}

// Blobs from this size on are hashed while they are written.
constexpr size_t kHashWhileWriting = size_t(1) << 20;

// The size test comes first because the subtraction would wrap around for a name shorter than the
// tail.
bool ends_with(const std::string &s, const std::string &tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A blob's file, or a temporary one a stopped run left.
bool blob_file(const std::string &name) { return ends_with(name, ".nv") || ends_with(name, ".nv.tmp"); }

// A name the manifest may give: a file of the folder itself.
bool plain_name(const std::string &name) {
    // The name is appended to the folder's path, so a separator or ".." would lead out of the
    // folder.
    return !name.empty() && name.find_first_of("/\\") == std::string::npos && name != "." && name != "..";
}

// The digest covers the compact dump, not the bytes on disk. Json sorts its keys, so the object
// parsed back from the indented manifest dumps to the same text and the digest can be compared.
std::string files_digest(const Json &files) {
    const std::string text = files.dump();
    return sha256_hex(reinterpret_cast<const uint8_t *>(text.data()), text.size());
}

}  // namespace

// Staged blobs are dropped too, so what was staged for one folder is not committed to another.
void StateStore::set_folder(const std::string &folder) {
    folder_ = folder;
    manifest_read_ = false;
    entries_.clear();
    staged_.clear();
}

bool StateStore::read_manifest() {
    // A manifest that names no blobs also answers false, so callers treat it like a fresh folder.
    if (manifest_read_) return !entries_.empty();
    const std::string manifest = path(kManifest);
    std::vector<uint8_t> bytes;
    std::string error;
    switch (durable::read_file(manifest, bytes, error)) {
    case durable::Read::Failed:
        // The error text begins with the file's path and ": ", which are cut off because refuse()
        // puts the path in front again.
        refuse(manifest, error.substr(manifest.size() + 2));
    case durable::Read::Missing:
        // No manifest: a fresh folder, unless it holds blobs no manifest names.
        for (const std::string &name : durable::list_folder(folder_))
            if (ends_with(name, ".nv"))
                refuse(path(name), std::string("no ") + kManifest +
                                       " names it (left by an older tool, or the manifest was removed)");
        // Set only once the folder proved acceptable: after a refusal the next call reads
        // everything again.
        manifest_read_ = true;
        return false;
    case durable::Read::Done:
        break;
    }
    // Parsing with exceptions off gives a discarded value for bad JSON, which is then refused with
    // the file's name.
    const Json j = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        refuse(manifest, "not a state manifest (not JSON: truncated or garbled)");
    // Format and version are tested before the checksum, so another program's file or another
    // version is reported as such and not as damage.
    if (j.value("format", std::string()) != kFormat)
        refuse(manifest, std::string("not a state manifest of this board (format \"") +
                             (j.contains("format") ? j["format"].dump() : "none") + "\", expected \"" +
                             kFormat + "\")");
    if (!j.contains("version") || j["version"] != kVersion)
        refuse(manifest, "format version " + (j.contains("version") ? j["version"].dump() : "none") +
                             ", this board reads version " + std::to_string(kVersion));
    if (!j.contains("files") || !j["files"].is_object() || !j.contains("sha256") ||
        j["sha256"] != files_digest(j["files"]))
        refuse(manifest, "its checksum does not match its content (damaged)");
    for (const auto &[name, e] : j["files"].items()) {
        // Types are tested before the values are fetched, since fetching a value of the wrong type
        // would throw an error that does not name the manifest.
        if (!e.is_object() || !e.contains("file") || !e["file"].is_string() || !e.contains("size") ||
            !e["size"].is_number_unsigned() || !e.contains("sha256") || !e["sha256"].is_string() ||
            !plain_name(e["file"].get<std::string>()))
            refuse(manifest, "entry \"" + name + "\" is malformed");
        entries_[name] = {e["file"].get<std::string>(), e["size"].get<uint64_t>(),
                          e["sha256"].get<std::string>()};
    }
    manifest_read_ = true;
    return !entries_.empty();
}

bool StateStore::load(const std::string &name, std::vector<uint8_t> &out) {
    std::shared_ptr<const durable::FileBytes> bytes;
    // Cleared first, so the caller holds no stale bytes when this returns false or throws.
    out.clear();
    if (!load(name, bytes)) return false;
    out.assign(bytes->data(), bytes->data() + bytes->size());
    return true;
}

bool StateStore::load(const std::string &name, std::shared_ptr<const durable::FileBytes> &out) {
    Opened opened;
    out.reset();
    if (!open(name, opened)) return false;
    opened.check();
    // Handed over only after check() has passed, so out stays empty when the content is refused.
    out = std::move(opened.bytes);
    return true;
}

bool StateStore::open(const std::string &name, Opened &out) {
    out = Opened{};
    if (folder_.empty() || !read_manifest()) return false;
    const auto it = entries_.find(name);
    if (it == entries_.end()) return false;
    const Entry &e = it->second;
    const std::string file = path(e.file);
    std::string error;
    std::shared_ptr<const durable::FileBytes> bytes;
    switch (durable::open_file_bytes(file, bytes, error)) {
    case durable::Read::Missing:
        refuse(file, std::string("missing (") + kManifest + " names it)");
    case durable::Read::Failed:
        refuse(file, error.substr(file.size() + 2));
    case durable::Read::Done:
        break;
    }
    // Comparing sizes costs no hashing, so a truncated file is caught even when the caller never
    // calls check().
    if (bytes->size() != e.size)
        refuse(file, std::to_string(bytes->size()) + " bytes, " + kManifest + " says " + std::to_string(e.size) +
                         " (truncated, or another file put in its place)");
    out = {std::move(bytes), file, e.sha256};
    return true;
}

void StateStore::Opened::check(const std::function<void()> &meanwhile) const {
    // An empty meanwhile means plain hashing on this thread. Otherwise its work is finished before
    // the digests are compared, so it may have used bytes that are then refused.
    const std::string digest = meanwhile ? sha256_hex_while(bytes->data(), bytes->size(), meanwhile)
                                         : sha256_hex(bytes->data(), bytes->size());
    if (digest != sha256)
        refuse(file, std::string("its content does not match its checksum in ") + kManifest +
                         " (damaged, or another file put in its place)");
}

// Staging a name again replaces its earlier data. The pointer is taken after the move because it
// must refer to the buffer that s.owned now holds.
void StateStore::stage(const std::string &name, std::vector<uint8_t> data) {
    Staged &s = staged_[name];
    s.owned = std::move(data);
    s.data = s.owned.data();
    s.size = s.owned.size();
}

void StateStore::stage_borrowed(const std::string &name, const uint8_t *data, size_t size) {
    Staged &s = staged_[name];
    // Drops bytes staged earlier under this name, since data now points at the caller's buffer.
    s.owned.clear();
    s.data = data;
    s.size = size;
}

bool StateStore::commit(std::string &error) {
    if (folder_.empty()) {
        staged_.clear();
        return true;
    }
    std::map<std::string, Staged> staged;
    // The staged set is taken out whatever follows, so after a failed commit the caller must stage
    // its blobs again.
    staged.swap(staged_);
    try {
        // The result is not needed: false only means there are no entries yet. A refusal stops the
        // commit before anything is written over a state that could not be read.
        read_manifest();
    } catch (const std::exception &e) {
        error = e.what();
        return false;
    }
    if (!durable::make_folder(folder_, error)) return false;
    // Changes are collected in a copy that starts with the committed entries. Blobs not staged
    // this time are carried over, and entries_ still matches the disk if a later step fails.
    std::map<std::string, Entry> next = entries_;
    bool changed = false;
    for (const auto &blob : staged) {
        const std::string &name = blob.first;
        const auto &data = blob.second;  // (not a structured binding: the lambda below takes it)
        // A large blob (the flash) is written to a temporary file while it is hashed
        // for its name; a small one is hashed first, and written only when it changed.
        const std::string temporary = path(name + ".nv.tmp");
        bool written = false;
        std::string write_error;
        auto write = [&] { written = durable::write_temporary(temporary, data.data, data.size, write_error); };
        // From 1048576 bytes on, write runs beside the hash; one byte less and the blob is only
        // hashed here, leaving written false.
        const std::string digest = data.size >= kHashWhileWriting ? sha256_hex_while(data.data, data.size, write)
                                                                  : sha256_hex(data.data, data.size);
        if (data.size >= kHashWhileWriting && !written) {
            error = write_error;
            return false;
        }
        const auto old = entries_.find(name);
        // Matching digest and size are not enough: if the committed file has vanished, the blob is
        // written again.
        if (old != entries_.end() && old->second.sha256 == digest && old->second.size == data.size &&
            durable::exists(path(old->second.file))) {
            if (written) durable::remove_file(temporary, write_error);
            continue;  // saved already: nothing to write
        }
        // The file name carries the first 16 of the digest's 64 hex digits, while the manifest
        // keeps them all. Changed content gets a new name, so the file the old manifest names
        // stays untouched.
        const Entry e{name + "-" + digest.substr(0, 16) + ".nv", data.size, digest};
        // A large blob only needs its temporary file moved into place; a small one is written now.
        // A failure here returns before the manifest is touched, so the old state still holds.
        if (written ? !durable::put_in_place(temporary, path(e.file), error)
                    : !durable::replace_file(path(e.file), data.data, data.size, error))
            return false;
        next[name] = e;
        changed = true;
    }
    if (!changed) return true;
    Json files = Json::object();
    for (const auto &[name, e] : next) files[name] = {{"file", e.file}, {"size", e.size}, {"sha256", e.sha256}};
    const Json manifest = {{"format", kFormat}, {"version", kVersion}, {"files", files},
                           {"sha256", files_digest(files)}};
    const std::string text = manifest.dump(2) + "\n";
    // The commit point: the blob files named here are already in place, so the new manifest does
    // not refer to a file still to be written.
    if (!durable::replace_file(path(kManifest), reinterpret_cast<const uint8_t *>(text.data()), text.size(),
                               error))
        return false;
    entries_ = next;
    // Committed. Files the manifest no longer names (the ones replaced, and any a
    // stopped run left) go; one that cannot be removed is only clutter.
    std::set<std::string> named;
    // Built from the new entries, which include carried-over blobs; leaving those out would delete
    // files still in use.
    for (const auto &[name, e] : entries_) named.insert(e.file);
    std::string ignored;
    for (const std::string &name : durable::list_folder(folder_))
        if (blob_file(name) && !named.count(name)) durable::remove_file(path(name), ignored);
    return true;
}

bool StateStore::erase_all(std::string &error) {
    staged_.clear();
    entries_.clear();
    manifest_read_ = false;
    if (folder_.empty() || !durable::is_folder(folder_)) return true;
    // The manifest's removal is synced before any blob goes. In the other order, a stop in between
    // could leave a manifest naming files that are gone.
    if (!durable::remove_file(path(kManifest), error) || !durable::sync_folder(folder_, error)) return false;
    for (const std::string &name : durable::list_folder(folder_))
        if (blob_file(name) || name == std::string(kManifest) + ".tmp")
            if (!durable::remove_file(path(name), error)) return false;
    return true;
}

// A manifest that cannot be read counts as no committed file here, so the caller gets an empty
// string instead of an exception.
std::string StateStore::committed_file(const std::string &name, const std::string &sha256) {
    try {
        if (folder_.empty() || !read_manifest()) return std::string();
    } catch (const std::exception &) {
        return std::string();
    }
    const auto it = entries_.find(name);
    if (it == entries_.end() || it->second.sha256 != sha256) return std::string();
    return path(it->second.file);
}

bool StateStore::snapshot(const std::string &to, std::string &error) {
    if (!durable::make_folder(to, error)) return false;
    if (folder_.empty() || !read_manifest()) return true;  // nothing saved: an empty folder
    // The links come before the manifest, as in commit(), so the copy does not name a file that is
    // still to be linked. Hard links need both folders on the same file system.
    for (const auto &[name, e] : entries_)
        if (!durable::hard_link(path(e.file), to + "/" + e.file, error)) return false;
    std::vector<uint8_t> manifest;
    if (durable::read_file(path(kManifest), manifest, error) != durable::Read::Done) return false;
    return durable::replace_file(to + "/" + kManifest, manifest.data(), manifest.size(), error);
}

std::string StateStore::committed_file(const std::string &name) {
    try {
        if (folder_.empty() || !read_manifest()) return std::string();
    } catch (const std::exception &) {
        return std::string();
    }
    const auto it = entries_.find(name);
    // The answer comes from the manifest's entry; the file itself is not looked at.
    return it == entries_.end() ? std::string() : path(it->second.file);
}

std::vector<std::string> StateStore::backups(const std::string &name) const {
    std::vector<std::string> list;
    if (folder_.empty()) return list;
    const std::string folder = path(kBackups);
    for (const std::string &file : durable::list_folder(folder))
        if (file.rfind(name + "-", 0) == 0 && ends_with(file, ".bin")) list.push_back(folder + "/" + file);
    return list;  // sorted by name: by time
}

std::string StateStore::committed_sha256(const std::string &name) {
    // A non-empty path proves the entry exists, so the subscript does not insert an empty one.
    return committed_file(name).empty() ? std::string() : entries_[name].sha256;
}

bool StateStore::keep_backup(const std::string &name, const std::vector<uint8_t> &data, unsigned keep,
                             std::string &backup, std::string &error) {
    return keep_backup(name, data, sha256_hex(data.data(), data.size()), keep, backup, error);
}

bool StateStore::keep_backup(const std::string &name, const std::vector<uint8_t> &data, const std::string &digest,
                             unsigned keep, std::string &backup, std::string &error) {
    if (folder_.empty()) {
        error = "no state folder: a volatile board keeps no backups";
        return false;
    }
    const std::string folder = path(kBackups);
    if (!durable::make_folder(folder_, error) || !durable::make_folder(folder, error)) return false;
    // UTC time to the microsecond, so that the names sort by time.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The remainder is the fraction of the current second: 1234567 microseconds give 234567.
    const long micro = long(std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
                            1000000);
    char stamp[40];
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    const size_t n = std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &utc);
    // Zero padding keeps the names in time order: 42 microseconds become ".000042Z". The 15
    // characters of date and time and these 8 fit well within the buffer.
    std::snprintf(stamp + n, sizeof stamp - n, ".%06ldZ", micro);
    backup = folder + "/" + name + "-" + stamp + "-" + digest + ".bin";

    std::string same;
    for (const std::string &old : backups(name))
        if (ends_with(old, "-" + digest + ".bin")) same = old;
    const std::string committed = committed_file(name, digest);
    bool kept = false;
    if (!same.empty()) {
        kept = durable::rename_over(same, backup, error);
    } else if (!committed.empty()) {
        std::string ignored;
        // A failed link is no error, because the full write below takes over. Once linked, the
        // content outlives the committed name, which a later commit may remove.
        kept = durable::hard_link(committed, backup, ignored);
    }
    if (!kept && !durable::replace_file(backup, data.data(), data.size(), error)) return false;
    // The new name is made durable before older backups are removed, so a stop in between does not
    // cost both.
    if (!durable::sync_folder(folder, error)) return false;
    std::vector<std::string> list = backups(name);
    // With 5 backups and keep 3, indexes 0 and 1 go. A keep of 0 counts as 1, so the backup just
    // made survives, and adding to i avoids a subtraction that would wrap when the list is shorter
    // than keep.
    for (size_t i = 0; i + std::max(keep, 1u) < list.size(); ++i) {
        std::string ignored;
        durable::remove_file(list[i], ignored);
    }
    return true;
}

}  // namespace vboard
