#include "update_source.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "host_setup.h"
#include "vandu.h"

namespace serve {

namespace {

using ImageFn = uint32_t(CDECLCALL *)(uint8_t *, void *, uint32_t);
using ReadFn = uint32_t(CDECLCALL *)(uint8_t *, uint32_t *);
using VersionFn = uint32_t(CDECLCALL *)(void);

constexpr uint32_t kCaller = 0x0100;  // the flashing tool's caller identifier
constexpr uint32_t kFlags = 0;
constexpr uint32_t kFlashBytes = 0x1000000;
constexpr uint32_t kFlashWriteFailed = 0x80000040;  // blocks still differ: a partial image

struct ResultName {
    uint32_t result;
    const char *name;
};
const ResultName kResultNames[] = {
    {0x00000000, "success"},
    {0x80000001, "wrong platform"},
    {0x80000002, "wrong board"},
    {0x80000004, "wrong maker"},
    {0x80000005, "wrong identity block"},
    {0x80000009, "a firmware volume is missing"},
    {0x80000010, "not found"},
    {0x80000020, "driver failure"},
    {0x80000021, "buffer too small"},
    {0x80000022, "caller not admitted"},
    {0x80000040, "flash write failed"},
    {0x80001000, "not a capsule"},
    {0x80001001, "secure load failed"},
    {0x80001002, "security check failed"},
};

std::string result_name(uint32_t result) {
    for (const ResultName &r : kResultNames)
        if (r.result == result) return r.name;
    char buf[24];
    std::snprintf(buf, sizeof buf, "result 0x%08X", result);
    return buf;
}

struct IdentityField {
    const char *name;
    enum Kind { Text, Word, Byte } kind;
    size_t width;
};
const IdentityField kIdentity[] = {
    {"ZEPH_mb", IdentityField::Text, 24},          {"ZEPH_customer", IdentityField::Text, 8},
    {"ZEPH_major_version", IdentityField::Text, 4}, {"ZEPH_minor_version", IdentityField::Text, 4},
    {"ZEPH_date", IdentityField::Text, 12},        {"ZEPH_Model_String", IdentityField::Text, 24},
    {"ZEPH_flash_size", IdentityField::Word, 4},   {"ZEPH_boot_block_version", IdentityField::Word, 4},
    {"ZEPH_product", IdentityField::Byte, 1},
};

// The update's progress goes to the one update running (the board runs one at a time).
struct Running {
    const uint32_t *block_count = nullptr;
    uint32_t total = 0;
    const ProgressFn *progress = nullptr;
};
Running g_running;

void CDECLCALL on_flash_command(FlashCommandRecord) {
    if (!g_running.progress || !g_running.block_count || g_running.total == 0) return;
    const uint32_t left = *g_running.block_count;
    (*g_running.progress)(left > g_running.total ? 0 : g_running.total - left, g_running.total);
}

class TansyUpdateSource final : public UpdateSource {
public:
    TansyUpdateSource(tools::BoardSession &board, void *module) : board_(board), module_(module) {
        caller_ = static_cast<uint32_t *>(dynlib::FindSymbol(module, "ZEPH_caller_id"));
        block_count_ = static_cast<uint32_t *>(dynlib::FindSymbol(module, "ZEPH_block_count"));
        message_ = static_cast<const char *>(dynlib::FindSymbol(module, "ZEPH_message"));
        check_ = reinterpret_cast<ImageFn>(dynlib::FindSymbol(module, "ZEPH_check_bios_image"));
        update_ = reinterpret_cast<ImageFn>(dynlib::FindSymbol(module, "ZEPH_update_bios_firmware"));
        read_ = reinterpret_cast<ReadFn>(dynlib::FindSymbol(module, "ZEPH_get_bios_image"));
        version_ = reinterpret_cast<VersionFn>(dynlib::FindSymbol(module, "ZEPH_check_bios_sw_version"));
    }
    bool complete() const { return caller_ && block_count_ && message_ && check_ && update_ && read_ && version_; }

    Json identity() override {
        Json j = Json::object();
        for (const IdentityField &f : kIdentity) {
            const void *p = dynlib::FindSymbol(module_, f.name);
            if (!p) {
                j[f.name] = nullptr;
                continue;
            }
            uint32_t word = 0;
            switch (f.kind) {
            case IdentityField::Text:
                j[f.name] = std::string(static_cast<const char *>(p), strnlen(static_cast<const char *>(p), f.width));
                break;
            case IdentityField::Word:
                std::memcpy(&word, p, 4);
                j[f.name] = word;
                break;
            case IdentityField::Byte: j[f.name] = *static_cast<const uint8_t *>(p); break;
            }
        }
        j["software_version"] = version_();
        return j;
    }

    Json policy() override {
        return {{"caller_id", kCaller},
                {"flags", kFlags},
                {"capsule_bytes", kCapsuleBytes},
                {"check_before_update", true},
                {"backup_before_update", !board_.state_dir().empty()},
                {"backup_folder", board_.state_dir().empty() ? Json() : Json(backup_folder().string())}};
    }

    CheckVerdict check(const std::vector<uint8_t> &capsule) override {
        CheckVerdict v;
        if (capsule.size() != kCapsuleBytes) {
            v.result_name = "not a capsule";
            v.message = std::to_string(capsule.size()) + " bytes; a capsule has " + std::to_string(kCapsuleBytes);
            v.result = 0x80001000;
            return v;
        }
        std::vector<uint8_t> buffer = capsule;  // the module may touch what it is given
        *caller_ = kCaller;
        v.result = check_(buffer.data(), reinterpret_cast<void *>(&on_flash_command), kFlags);
        v.ok = v.result == 0;
        v.result_name = result_name(v.result);
        v.message = message();
        v.blocks = v.ok ? *block_count_ : 0;
        return v;
    }

    UpdateResult update(const std::vector<uint8_t> &capsule, const ProgressFn &progress) override {
        UpdateResult u;
        auto refuse = [&](uint32_t result, const std::string &why) {
            u.outcome = Outcome::Refused;
            u.result = result;
            u.result_name = result_name(result);
            u.message = why;
            u.words = "Refused: " + why + ". Nothing was written; the board is unchanged.";
            return u;
        };
        const CheckVerdict verdict = check(capsule);
        if (!verdict.ok) return refuse(verdict.result, verdict.message);
        if (!board_.state_dir().empty()) {
            std::string error;
            if (!backup(u.backup, error)) return refuse(0, "no backup of the flash (" + error + ")");
        }
        std::vector<uint8_t> buffer = capsule;
        u.blocks = verdict.blocks;
        g_running = {block_count_, verdict.blocks, &progress};
        *caller_ = kCaller;
        u.result = update_(buffer.data(), reinterpret_cast<void *>(&on_flash_command), kFlags);
        g_running = {};
        u.result_name = result_name(u.result);
        u.message = message();
        if (u.result == 0 || u.result == kFlashWriteFailed) {
            std::string error;
            if (!board_.save(error)) u.message += " (saving the board's state failed: " + error + ")";
        }
        if (u.result == 0) {
            u.outcome = Outcome::Done;
            u.words = "Done: the flash holds the new firmware (" + std::to_string(u.blocks) + " blocks).";
        } else if (u.result == kFlashWriteFailed) {
            u.outcome = Outcome::Failed;
            u.words = "Failed after writing began: the flash may hold a partial image. Do not power off; "
                      "run the update again" + std::string(u.backup.empty() ? "." : " or write back " + u.backup + ".");
        } else {
            const std::string backup = u.backup;
            refuse(u.result, u.message);
            u.backup = backup;
        }
        return u;
    }

private:
    std::string message() const { return std::string(message_, strnlen(message_, 128)); }
    std::filesystem::path backup_folder() const { return std::filesystem::path(board_.state_dir()) / "backups"; }

    // The flash as the module reads it, into a new file of the state folder.
    bool backup(std::string &name, std::string &error) {
        std::vector<uint8_t> image(kFlashBytes, 0);
        uint32_t size = kFlashBytes;
        const uint32_t result = read_(image.data(), &size);
        if (result != 0) return error = "the flash read answered " + result_name(result), false;
        std::error_code ec;
        std::filesystem::create_directories(backup_folder(), ec);
        const std::time_t now = std::time(nullptr);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
        std::filesystem::path path;
        for (int n = 0; n < 1000; ++n) {
            path = backup_folder() / ("flash-" + std::string(stamp) + (n ? "-" + std::to_string(n) : "") + ".bin");
            if (!std::filesystem::exists(path, ec)) break;
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(image.data()), std::streamsize(size));
        out.flush();
        if (!out) return error = "cannot write " + path.string(), false;
        name = path.filename().string();
        return true;
    }

    tools::BoardSession &board_;
    void *module_;
    uint32_t *caller_ = nullptr, *block_count_ = nullptr;
    const char *message_ = nullptr;
    ImageFn check_ = nullptr, update_ = nullptr;
    ReadFn read_ = nullptr;
    VersionFn version_ = nullptr;
};

}  // namespace

const char *outcome_name(Outcome outcome) {
    switch (outcome) {
    case Outcome::Done: return "done";
    case Outcome::Refused: return "refused";
    case Outcome::Failed: return "failed";
    }
    return "refused";
}

std::unique_ptr<UpdateSource> UpdateSource::Load(tools::BoardSession &board, const std::string &explicit_path,
                                                 std::string &error) {
    const host_setup::ModuleRequest request{TANSY_MODULE, explicit_path, {"kernel32", "Vandu"}};
    std::string where;
    void *module = host_setup::LoadModule(request, where, error);
    if (!module) {
        error = "cannot load " + dynlib::ModuleFileName(TANSY_MODULE) + ": " + error;
        return nullptr;
    }
    auto source = std::make_unique<TansyUpdateSource>(board, module);
    if (!source->complete()) {
        error = where + " lacks the update module's exports";
        return nullptr;
    }
    return source;
}

}  // namespace serve
