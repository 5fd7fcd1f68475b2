// The board's state loaders: the variable store's saved blob parsed directly, and a
// state folder that a board reset loads. The folder is a valid store, written by the
// store's own writer (state.json naming content-named blobs with their sizes and
// SHA-256 digests), so each blob's loader meets the input's bytes: the variable store's
// parser, the CMOS loader and the flash loader (a blob of any size, or the whole chip,
// checked and handed to the chip for its first use). Some inputs change the manifest too: its
// whole text, or one field of one entry with the manifest's own digest made right
// again, so the entry checks and the blob checks behind them are reached. A refusal (an
// exception naming the file) is an answer; a crash or a read past a file is a finding.
//
// Input: a mode byte; then per blob (variables, cmos, flash) a byte (bit 0: present; for
// the flash, bit 1: the whole chip, the board's own image) and, for a present blob that
// is not the whole chip, a length-prefixed blob; then what the mode changes.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "vboard/core/sha256.h"
#include "vboard/core/state_store.h"

namespace {

enum Mode : uint8_t {
    kParseVariables,   // the variable store's blob parsed directly (the rest of the input)
    kValidStore,       // the store as its writer leaves it
    kManifestText,     // state.json replaced by the rest of the input
    kManifestEntry,    // one field of one entry replaced, the manifest's digest right
    kModes
};

// The blobs in input order, by the names the board's loaders give them in the store.
const char *const kBlobs[] = {"uefi_variables", "cmos", "flash"};
constexpr size_t kFlash = 2;
constexpr uint8_t kPresent = 0x01, kWholeChip = 0x02;
constexpr size_t kMaxBlob = 0x10000;

// An entry's fields, for kManifestEntry; an empty name stands for the whole entry.
const char *const kFields[] = {"file", "size", "sha256", ""};

const std::string &state_dir();

// At exit the folder goes (a whole chip's blob would stay in memory otherwise).
void remove_state_dir() {
    vboard::StateStore store;
    store.set_folder(state_dir());
    std::string error;
    store.erase_all(error);
    store.set_folder(state_dir() + "/chip");
    store.erase_all(error);
    ::rmdir((state_dir() + "/chip").c_str());
    ::rmdir(state_dir().c_str());
}

const std::string &state_dir() {
    // Kept to the end (the exit handler below needs it after static objects are gone).
    static const std::string &dir = *new std::string([] {
        // In memory where the system has it: every input writes the folder anew.
        char shm[] = "/dev/shm/fuzz_board_state_XXXXXX", tmp[] = "/tmp/fuzz_board_state_XXXXXX";
        const char *made = ::mkdtemp(shm);
        if (!made) made = ::mkdtemp(tmp);
        if (!made) std::abort();
        std::atexit(remove_state_dir);
        return std::string(made);
    }());
    return dir;
}

// The manifest's path, and the file the blob's entry names.
std::string manifest_path() { return state_dir() + "/" + vboard::StateStore::kManifest; }

// The board's own flash image as a committed blob of its own folder (inside the state
// folder, where the writer's clean-up leaves it): written and hashed once, then linked
// into the state of every input that saves a whole chip.
struct WholeChip {
    std::string file;     // the committed blob file
    vboard::Json entry;   // its entry in that folder's manifest
};
const WholeChip &whole_chip() {
    static const WholeChip chip = [] {
        fuzz::dev::board().set_state_dir("");
        fuzz::fresh_board();
        vboard::StateStore side;
        side.set_folder(state_dir() + "/chip");
        std::string error;
        side.stage(kBlobs[kFlash], fuzz::dev::flash().chip.contents());
        fuzz::require(side.commit(error), "committing the whole chip");
        std::ifstream file(side.folder() + "/" + vboard::StateStore::kManifest, std::ios::binary);
        const vboard::Json manifest = vboard::Json::parse(file);
        return WholeChip{side.committed_file(kBlobs[kFlash]), manifest["files"][kBlobs[kFlash]]};
    }();
    return chip;
}

void write_text(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
}

std::string rest_text(fuzz::Reader &in) {
    const fuzz::Bytes rest = in.rest();
    return std::string(rest.begin(), rest.end());
}

// Changes the manifest's files (an empty manifest of this board's format when none
// was committed) and makes the manifest's own digest right again.
template <typename Change>
void edit_files(Change change) {
    std::ifstream file(manifest_path(), std::ios::binary);
    vboard::Json manifest = vboard::Json::parse(file, nullptr, false);
    if (!manifest.is_object() || !manifest.contains("files"))
        manifest = {{"format", vboard::StateStore::kFormat}, {"version", vboard::StateStore::kVersion},
                    {"files", vboard::Json::object()}};
    change(manifest["files"]);
    // Bytes that are not UTF-8 become U+FFFD, in the digest as in the text.
    constexpr auto kReplace = vboard::Json::error_handler_t::replace;
    const std::string dump = manifest["files"].dump(-1, ' ', false, kReplace);
    manifest["sha256"] = vboard::sha256_hex(reinterpret_cast<const uint8_t *>(dump.data()), dump.size());
    write_text(manifest_path(), manifest.dump(2, ' ', false, kReplace) + "\n");
}

// The whole chip's blob in the state: its file linked in, its entry in the manifest.
void add_whole_chip() {
    const WholeChip &chip = whole_chip();
    const std::string name = chip.entry["file"].get<std::string>();
    fuzz::require(::link(chip.file.c_str(), (state_dir() + "/" + name).c_str()) == 0, "linking the whole chip");
    edit_files([&](vboard::Json &files) { files[kBlobs[kFlash]] = chip.entry; });
}

// Replaces one field of one entry by the input's JSON (a string when it is not JSON).
void change_entry(fuzz::Reader &in) {
    const std::string name = kBlobs[in.u8() % std::size(kBlobs)];
    const char *field = kFields[in.u8() % std::size(kFields)];
    const std::string text = rest_text(in);
    vboard::Json value = vboard::Json::parse(text, nullptr, false);
    if (value.is_discarded()) value = text;
    edit_files([&](vboard::Json &files) {
        if (*field)
            files[name][field] = value;
        else
            files[name] = value;
    });
}

}  // namespace

FUZZ_SEEDS(seeds) {
    // The board's own saved blobs, as the tools save them: each alone and all three in a
    // valid store (the flash as the whole chip, unchanged), then the manifest's text and
    // an entry of another size.
    vboard::Board &b = fuzz::fresh_board();
    b.set_state_dir(state_dir());
    b.save_state();
    fuzz::Bytes saved[std::size(kBlobs)];
    for (size_t i = 0; i < std::size(kBlobs); ++i)
        if (i != kFlash) b.nv_load(kBlobs[i], saved[i]);
    std::ifstream file(state_dir() + "/" + vboard::StateStore::kManifest, std::ios::binary);
    const fuzz::Bytes manifest{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    b.nv_erase_all();
    b.set_state_dir("");

    seeds.add("parse_variables", fuzz::Writer().u8(kParseVariables).raw(saved[0]).out);
    auto store = [&](Mode mode, uint8_t blobs) {
        fuzz::Writer w;
        w.u8(mode);
        for (size_t i = 0; i < std::size(kBlobs); ++i) {
            if (!(blobs & (1u << i))) {
                w.u8(0);
            } else if (i == kFlash) {
                w.u8(kPresent | kWholeChip);
            } else {
                w.u8(kPresent).blob(saved[i]);
            }
        }
        return w;
    };
    seeds.add("store_variables", store(kValidStore, 1).out);
    seeds.add("store_cmos", store(kValidStore, 2).out);
    seeds.add("store_flash", store(kValidStore, 4).out);
    seeds.add("store_short_flash", fuzz::Writer().u8(kValidStore).u8(0).u8(0).u8(kPresent).blob({0xFF, 0xFF}).out);
    seeds.add("store_all", store(kValidStore, 7).out);
    seeds.add("manifest_text", store(kManifestText, 7).raw(manifest).out);
    seeds.add("entry_size", store(kManifestEntry, 3).u8(1).u8(1).raw({'1', '2', '9'}).out);
    seeds.add("entry_file", store(kManifestEntry, 3).u8(0).u8(0).raw({'"', '.', '.', '/', 'x', '"'}).out);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    const uint8_t mode = in.u8() % kModes;
    if (mode == kParseVariables) {
        vboard::VariableStore store;
        store.deserialize(in.rest());
        return 0;
    }
    // The store's own writer: the folder emptied, the blobs staged and committed.
    vboard::StateStore writer;
    writer.set_folder(state_dir());
    std::string error;
    fuzz::require(writer.erase_all(error), "emptying the state folder");
    bool whole_chip = false;
    for (size_t i = 0; i < std::size(kBlobs); ++i) {
        const uint8_t how = in.u8();
        if (!(how & kPresent)) continue;
        if (i == kFlash && (how & kWholeChip)) {
            whole_chip = true;
            continue;
        }
        fuzz::Bytes blob = in.blob(kMaxBlob);
        if (blob.empty()) blob.push_back(0);  // present: a blob of at least one byte
        writer.stage(kBlobs[i], std::move(blob));
    }
    fuzz::require(writer.commit(error), "committing the state");
    if (whole_chip) add_whole_chip();
    if (mode == kManifestText) write_text(manifest_path(), rest_text(in));
    if (mode == kManifestEntry) change_entry(in);

    vboard::Board &b = fuzz::dev::board();
    b.set_state_dir(state_dir());
    try {
        b.reset();
    } catch (const std::exception &) {
        // refused
    }
    b.set_state_dir("");
    return 0;
}
