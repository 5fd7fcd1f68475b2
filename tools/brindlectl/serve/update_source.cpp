/*
 * Carries out checks and updates by running the tansyflash flow on a loaded update module, and
 * puts the results into the words and codes the page shows. Both check() and update() go through
 * flow(), which writes the capsule to a temporary file, runs the flow on it and drops the file
 * afterwards. The flow's outcome is then looked up in one table for its class and guard name,
 * while name() picks the code and message to report. Load() opens the module, and the source it
 * returns closes it when destroyed.
 */
#include "update_source.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "result_codes.h"
#include "update_flow.h"
#include "update_module.h"

namespace serve {

namespace {

using tansyflash::FlowOutcome;

// What each outcome of the update flow is on the page, and the name it goes by when
// the flow stopped before the module answered (the tool's own guards).
struct OutcomeRow {
    FlowOutcome flow;
    Outcome outcome;
    const char *guard_name;
};
// Row order matters: row_of() falls back to the row at index 3, RefusedFile, so insert new rows
// after it or change that index too.
const OutcomeRow kOutcomes[] = {
    {.flow = FlowOutcome::Checked, .outcome = Outcome::Done, .guard_name = "checked"},
    {.flow = FlowOutcome::DryRun, .outcome = Outcome::Done, .guard_name = "dry run"},
    {.flow = FlowOutcome::Updated, .outcome = Outcome::Done, .guard_name = "updated"},
    {.flow = FlowOutcome::RefusedFile, .outcome = Outcome::Refused, .guard_name = "not a capsule"},
    {.flow = FlowOutcome::RefusedIdentity, .outcome = Outcome::Refused, .guard_name = "another board's capsule"},
    {.flow = FlowOutcome::RefusedBackup, .outcome = Outcome::Refused, .guard_name = "no backup"},
    {.flow = FlowOutcome::RefusedByModule, .outcome = Outcome::Refused, .guard_name = "refused by the module"},
    {.flow = FlowOutcome::NotWritten, .outcome = Outcome::Refused, .guard_name = "not written"},
    {.flow = FlowOutcome::FailedWrite, .outcome = Outcome::Failed, .guard_name = "flash write failed"},
    {.flow = FlowOutcome::FailedVerify, .outcome = Outcome::Failed, .guard_name = "read back differs"},
    {.flow = FlowOutcome::FailedSave, .outcome = Outcome::Failed, .guard_name = "state not saved"},
};
const OutcomeRow &row_of(FlowOutcome flow) {
    for (const OutcomeRow &r : kOutcomes)
        if (r.flow == flow) return r;
    // A flow outcome without a row is reported as a refusal, never as done.
    return kOutcomes[3];
}

// A code the table does not know still gets a readable name, "result " followed by its hex form.
std::string result_name(uint32_t result) {
    if (const tansyflash::ResultCode *r = tansyflash::find_result(result)) return r->name;
    return "result " + tansyflash::hex32(result);
}

struct IdentityField {
    const char *name;
    enum Kind { Text, Word, Byte } kind;
    // Only Text fields use the width, as the most bytes to read; Word always copies four bytes and
    // Byte reads one.
    size_t width;
};
const IdentityField kIdentity[] = {
    {"ZEPH_mb", IdentityField::Text, 24},          {"ZEPH_customer", IdentityField::Text, 8},
    {"ZEPH_major_version", IdentityField::Text, 4}, {"ZEPH_minor_version", IdentityField::Text, 4},
    {"ZEPH_date", IdentityField::Text, 12},        {"ZEPH_Model_String", IdentityField::Text, 24},
    {"ZEPH_flash_size", IdentityField::Word, 4},   {"ZEPH_boot_block_version", IdentityField::Word, 4},
    {"ZEPH_product", IdentityField::Byte, 1},
};

// The uploaded capsule as the file the flow reads, in the state folder (or the system's
// temporary folder for a volatile board), removed when the exchange is over.
class CapsuleFile {
public:
    // Does not report failure directly: path_ stays empty unless every byte was written, and
    // flow() tests for that.
    CapsuleFile(const std::string &state_dir, const std::vector<uint8_t> &capsule) {
        std::error_code ec;
        const std::filesystem::path folder =
            state_dir.empty() ? std::filesystem::temp_directory_path(ec) : std::filesystem::path(state_dir);
        std::string name = (folder / "upload-XXXXXX.cap").string();
        // Replaces the XXXXXX in name with a unique string and creates the file; 4 is the length
        // of the ".cap" suffix that must stay in place.
        const int fd = ::mkstemps(name.data(), 4);
        if (fd < 0) return;
        ::close(fd);
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(capsule.data()), std::streamsize(capsule.size()));
        // Flushed before the test below, so that a full disk shows up in the stream's state and
        // the partial file is removed.
        out.flush();
        if (out) path_ = name;
        else std::filesystem::remove(name, ec);
    }
    ~CapsuleFile() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove(path_, ec);
    }
    // A copy would delete the file at the end of its own life, while the other object still names
    // it.
    CapsuleFile(const CapsuleFile &) = delete;
    CapsuleFile &operator=(const CapsuleFile &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

constexpr uint32_t kCaller = 0x0100;  // the flashing tool's caller identifier
constexpr unsigned kKeepBackups = 3;

// Takes over the opened module and closes it on destruction, but only refers to the board session,
// which must outlive it.
class TansyUpdateSource final : public UpdateSource {
public:
    TansyUpdateSource(tools::BoardSession &board, tansyflash::UpdateModule module) : board_(board), module_(module) {}
    ~TansyUpdateSource() override { tansyflash::close_module(module_); }

    Json identity() override {
        Json j = Json::object();
        for (const IdentityField &f : kIdentity) {
            // The symbol's address is read directly as data. One the module does not export
            // becomes a null entry, so the page still gets every key.
            const void *p = module_.symbol(f.name);
            if (!p) {
                j[f.name] = nullptr;
                continue;
            }
            uint32_t word = 0;
            switch (f.kind) {
            case IdentityField::Text:
                // strnlen stops at the field's width, so a text that fills its field without a
                // terminating zero is not read past its end.
                j[f.name] = std::string(static_cast<const char *>(p), strnlen(static_cast<const char *>(p), f.width));
                break;
            case IdentityField::Word:
                // Copied rather than dereferenced, so the symbol need not be aligned for a
                // uint32_t.
                std::memcpy(&word, p, 4);
                j[f.name] = word;
                break;
            case IdentityField::Byte: j[f.name] = *static_cast<const uint8_t *>(p); break;
            }
        }
        j["software_version"] = module_.version();
        return j;
    }

    Json policy() override {
        const tools::SignaturePolicy sig = board_.signature_policy();
        // Indexed by sig.kind, so the order must follow that enum's values, and a new kind needs
        // an entry here.
        const char *kinds[] = {"accept", "reject", "signature"};
        const bool keeps = !board_.state_dir().empty();
        // The caller, flags and backup count describe what flow() passes in its request; change
        // them in both places. Without a state folder, backups are shown as off and the folder as
        // null.
        return {{"caller_id", kCaller},
                {"flags", 0},
                {"capsule_bytes", kCapsuleBytes},
                {"check_before_update", true},
                {"identity_guard", true},
                {"verify_after_write", true},
                {"backup_before_update", keeps},
                {"keep_backups", kKeepBackups},
                {"backup_folder", keeps ? Json((std::filesystem::path(board_.state_dir()) / "backups").string()) : Json()},
                {"secure_flash", {{"verify", kinds[sig.kind]}, {"key", sig.key_fingerprint}}}};
    }

    CheckVerdict check(const std::vector<uint8_t> &capsule) override {
        const tansyflash::FlowResult r = flow(capsule, false, nullptr);
        CheckVerdict v;
        // Only Checked passes. Any other outcome is a refusal here, with the block count set to 0.
        v.ok = r.outcome == FlowOutcome::Checked;
        name(r, v.result, v.result_name, v.message);
        v.blocks = v.ok ? r.blocks : 0;
        return v;
    }

    // The whole update is this one call, made under the server's board lock, so nothing
    // forgets the board's flash records between the update and its read-back.
    UpdateResult update(const std::vector<uint8_t> &capsule, const ProgressFn &progress) override {
        const tansyflash::FlowResult r = flow(capsule, true, &progress);
        UpdateResult u;
        u.outcome = row_of(r.outcome).outcome;
        name(r, u.result, u.result_name, u.message);
        u.backup = r.backup;
        u.blocks = r.blocks;
        // The text follows the outcome's class, not the single flow outcome: FailedWrite,
        // FailedVerify and FailedSave all get the warning about a partial image, and differ only
        // in the message.
        switch (u.outcome) {
        case Outcome::Done:
            u.words = "Done: the flash holds the new firmware, read back area by area (" + std::to_string(u.blocks) +
                      " blocks).";
            break;
        case Outcome::Refused:
            u.words = "Refused: " + u.message + ". Nothing was written; the board is unchanged.";
            break;
        case Outcome::Failed:
            u.words = "Failed after writing began: " + u.message + ". The flash may hold a partial image. Do not "
                      "power off; run the update again" +
                      std::string(u.backup.empty() ? "." : " or write back " + u.backup + ".");
            break;
        }
        return u;
    }

private:
    tansyflash::FlowResult flow(const std::vector<uint8_t> &capsule, bool write, const ProgressFn *progress) {
        // Lives until run_flow() has returned, so the path in the request stays valid for the
        // whole exchange.
        const CapsuleFile file(board_.state_dir(), capsule);
        // No module call has been made at this point, so name() reports result 0, the guard name
        // "not a capsule" and this problem text.
        if (file.path().empty()) {
            tansyflash::FlowResult r;
            r.outcome = FlowOutcome::RefusedFile;
            r.problem = "the upload could not be kept as a file";
            return r;
        }
        const tansyflash::FlowRequest request{.capsule_path = file.path(), .write = write, .dry_run = false,
                                              .force = false, .caller = kCaller, .flags = 0,
                                              .keep_backups = kKeepBackups};
        // A check passes no callback, so its progress is dropped here.
        return tansyflash::run_flow(board_, module_, request, [&](uint32_t done, uint32_t total) {
            if (progress && *progress) (*progress)(done, total);
        });
    }

    // The module's answer when it was asked, else the guard that stopped the flow.
    static void name(const tansyflash::FlowResult &r, uint32_t &result, std::string &result_name, std::string &message) {
        // In these three outcomes the last module call is not what ended the flow, even if calls
        // were made. For example, a FailedVerify whose last call returned 0 reports result 0 but
        // the name "read back differs", not the name of code 0.
        const bool module_answered = !r.calls.empty() && r.outcome != FlowOutcome::RefusedBackup &&
                                     r.outcome != FlowOutcome::FailedVerify && r.outcome != FlowOutcome::FailedSave;
        result = r.calls.empty() ? 0 : r.calls.back().result;
        result_name = module_answered ? result_name_of(result) : row_of(r.outcome).guard_name;
        // The flow's own problem text wins over the last call's message; with neither, the message
        // is empty.
        message = !r.problem.empty() ? r.problem : r.calls.empty() ? std::string() : r.calls.back().message;
    }
    // Needed because the result_name parameter of name() hides the free function of the same name.
    static std::string result_name_of(uint32_t result) { return result_name(result); }

    tools::BoardSession &board_;
    tansyflash::UpdateModule module_;
};

}  // namespace

// These strings go out in the "outcome" events, so listeners depend on their spelling.
const char *outcome_name(Outcome outcome) {
    switch (outcome) {
    case Outcome::Done: return "done";
    case Outcome::Refused: return "refused";
    case Outcome::Failed: return "failed";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new one is not handled.
    return "refused";
}

std::unique_ptr<UpdateSource> UpdateSource::Load(tools::BoardSession &board, const std::string &explicit_path,
                                                 std::string &error) {
    tansyflash::UpdateModule module;
    // On failure the caller gets null, and error is open_module()'s to fill. On success the module
    // passes to the new source, whose destructor closes it.
    if (!tansyflash::open_module(explicit_path, module, error)) return nullptr;
    return std::make_unique<TansyUpdateSource>(board, module);
}

}  // namespace serve
