// restore: a backup put straight into the flash chip, as an external programmer does
// (the update module and the firmware take no part), then read back.
#include <cstring>

#include "capsule_signing.h"
#include "commands.h"
#include "exit_codes.h"
#include "file_bytes.h"
#include "identity_block.h"
#include "output.h"

namespace tansyflash {

// The order matters: choose the source, check it, keep the current image, program, compare, save.
// Failures before program_chip return kExitRefused with the board unchanged; from program_chip on
// they return kExitFailedAfterChange, because the chip may already hold something else.
int command_restore(const Context &c) {
    tools::BoardSession &session = *c.session;
    std::string source;
    if (!c.options.arguments.empty()) {
        source = c.options.arguments[0];
    } else {
        const std::vector<std::string> backups = session.flash_backups();
        if (backups.empty()) {
            out.important("no backup in " + session.state_dir() + "/backups (an update keeps one before it writes)");
            out.outcome("refused", "refused: nothing was written; the board is unchanged");
            return tools::kExitRefused;
        }
        // Takes the last entry as the newest, so it depends on flash_backups listing the newest
        // last. The empty check above must stay first, as back() on an empty vector is undefined.
        source = backups.back();
    }
    out.report["backup"] = source;
    std::vector<uint8_t> image;
    std::string error;
    if (!read_file(source, image, error) || image.size() != tools::kRomImageSize) {
        // An empty error here means the file was read but has the wrong size, so the message is
        // built from the size; otherwise the read's own reason is passed on.
        const std::string problem = error.empty() ? source + ": " + std::to_string(image.size()) +
                                                        " bytes; a flash image is exactly " +
                                                        std::to_string(tools::kRomImageSize) + " bytes"
                                                  : error;
        out.report["problem"] = problem;
        out.important(problem);
        out.outcome("refused", "refused: nothing was written; the board is unchanged");
        return tools::kExitRefused;
    }
    // The identity block is only reported. An image without one, or with another board's, is still
    // programmed.
    const Identity id = find_identity(image.data(), image.size());
    out.report["identity"] = id.found ? Json{{"board", id.board}, {"maker", id.maker}, {"platform_code", id.platform},
                                             {"type", id.type}}
                                      : Json();
    out.line("restoring %s (identity block: %s)\n", source.c_str(),
             id.found ? (id.board + ", " + id.maker + ", " + id.platform).c_str() : "none found");
    out.line("external programmer: writing the flash chip directly; the update module and the firmware are "
             "bypassed\n");
    // The image being replaced is kept too: nothing is lost by a restore either.
    std::string kept;
    // Has to run before program_chip, which replaces the content being copied; if the copy fails,
    // the restore stops there. With no state folder the step is skipped and the restore goes on
    // without a copy.
    if (!session.state_dir().empty()) {
        if (!session.backup_flash(c.options.keep_backups, kept, error)) {
            out.important("no backup of the flash could be kept (" + error + ")");
            out.outcome("refused", "refused: nothing was written; the board is unchanged");
            return tools::kExitRefused;
        }
        out.report["previous_image"] = kept;
        out.line("the image it replaces: %s\n", kept.c_str());
    }
    if (!session.program_chip(image, error)) {
        out.report["problem"] = error;
        out.important("programming failed: " + error);
        out.outcome("failed", "failed: the flash may hold a partial image; run restore again");
        return tools::kExitFailedAfterChange;
    }
    // The size check above makes the image kRomImageSize bytes long, so the compare stays inside
    // it only while kFlashSize is not larger than that.
    if (std::memcmp(session.flash_bytes(), image.data(), tools::BoardSession::kFlashSize) != 0) {
        out.outcome("failed", "failed: the flash read back differs from " + source + "; run restore again");
        return tools::kExitFailedAfterChange;
    }
    // Saved only after the compare, so an image that reads back differently does not reach the
    // stored state through this call.
    if (!session.save(error)) {
        out.report["problem"] = error;
        out.outcome("failed", "failed: the chip was programmed and read back, but the board's state could not be "
                              "saved: " + error);
        return tools::kExitFailedAfterChange;
    }
    out.report["read_back"] = "same";
    out.outcome("restored", "restored: the flash chip holds " + source + " (read back: same)");
    return tools::kExitDone;
}

}  // namespace tansyflash
