// read: the flash image as the module reads it, saved to a file.
#include "capsule_signing.h"
#include "commands.h"
#include "exit_codes.h"
#include "file_bytes.h"
#include "output.h"

namespace tansyflash {

int command_read(const Context &c) {
    const std::string &file = c.options.arguments[0];
    std::vector<uint8_t> image(tools::kRomImageSize, 0);
    uint32_t size = uint32_t(image.size());
    const uint32_t result = c.module.read(image.data(), &size);
    out.call({"read", result, c.module.message_text()});
    if (result != 0) {
        out.outcome("refused", "refused: the image was not read");
        return tools::kExitRefused;
    }
    std::string error;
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
