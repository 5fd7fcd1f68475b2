// read: the flash image as the module reads it, saved to a file.
#include "capsule_signing.h"
#include "commands.h"
#include "exit_codes.h"
#include "file_bytes.h"
#include "output.h"

namespace tansyflash {

// The module's call is put out before its result is tested, so a refusal comes with the module's
// message. A nonzero result returns before write_file and leaves the target file as it was.
int command_read(const Context &c) {
    const std::string &file = c.options.arguments[0];
    std::vector<uint8_t> image;
    uint32_t size = 0;
    const uint32_t result = c.module.read_flash(image, size);
    out.call({"read", result, c.module.message_text()});
    if (result != 0) {
        out.outcome("refused", "refused: the image was not read");
        return tools::kExitRefused;
    }
    std::string error;
    // A failed write ends in kExitCouldNotRun, not kExitRefused, since the module has already
    // delivered the image.
    if (!write_file(file, image, error)) {
        out.error("cannot write " + error);
        return tools::kExitCouldNotRun;
    }
    out.report["file"] = file;
    out.report["bytes"] = size;
    out.outcome("read", std::to_string(size) + " bytes saved to " + file);
    return tools::kExitDone;
}

}  // namespace tansyflash
