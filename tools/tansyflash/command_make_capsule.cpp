// make-capsule: a 16 MiB ROM image wrapped in the capsule header, signed on request.
#include "capsule_signing.h"
#include "commands.h"
#include "exit_codes.h"
#include "file_bytes.h"
#include "output.h"

namespace tansyflash {

// Expects both arguments to be present. A failure to read the ROM, a wrong size or a failed
// signing returns before write_file, so the capsule path is written only once the capsule is
// complete.
int command_make_capsule(const Options &o) {
    const std::string &rom_path = o.arguments[0], &capsule_path = o.arguments[1];
    std::vector<uint8_t> rom;
    std::string error;
    if (!read_file(rom_path, rom, error)) {
        out.error("cannot read " + error);
        return tools::kExitCouldNotRun;
    }
    // The size must match exactly; a shorter or longer file is turned away, not padded or cut.
    if (rom.size() != tools::kRomImageSize) {
        out.error(rom_path + ": " + std::to_string(rom.size()) + " bytes; a ROM image is exactly " +
                  std::to_string(tools::kRomImageSize) + " bytes (16 MiB)");
        return tools::kExitCouldNotRun;
    }
    std::vector<uint8_t> capsule = tools::make_capsule(rom);
    // Without a key the && stops before sign_capsule and the capsule goes out unsigned. Signing
    // works on the capsule in memory, so it has to come before the write.
    if (!o.key.empty() && !tools::sign_capsule(capsule, o.key, error)) {
        out.error(error);
        return tools::kExitCouldNotRun;
    }
    if (!write_file(capsule_path, capsule, error)) {
        out.error("cannot write " + error);
        return tools::kExitCouldNotRun;
    }
    out.report["capsule"] = capsule_path;
    out.report["bytes"] = capsule.size();
    out.report["signed"] = !o.key.empty();
    out.outcome("made", "capsule " + capsule_path + ": " + std::to_string(capsule.size()) + " bytes" +
                            (o.key.empty() ? "" : ", signed"));
    return tools::kExitDone;
}

}  // namespace tansyflash
