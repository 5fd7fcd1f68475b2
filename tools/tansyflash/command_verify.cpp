// verify: the flash, as the module reads it, against a capsule's image, area by area.
#include "area_report.h"
#include "capsule_file.h"
#include "capsule_signing.h"
#include "commands.h"
#include "exit_codes.h"

namespace tansyflash {

// Parsing has already required exactly one argument for verify, so arguments[0] exists. Each way
// out records an outcome and returns the matching exit code.
int command_verify(const Context &c) {
    const std::string &path = c.options.arguments[0];
    out.report["capsule"] = path;
    FileBuffer capsule;
    std::string problem;
    const uint8_t *image = nullptr;
    // capsule_image runs only after load_capsule succeeded. The pointer stays null if either
    // fails, so the single test below covers both, with the reason in problem.
    if (load_capsule(path, capsule, problem) && !(image = capsule_image(capsule)))
        problem = path + ": its header puts the image outside the file";
    if (!image) {
        out.report["problem"] = problem;
        out.important(problem);
        out.outcome("refused", "refused: nothing was compared");
        return tools::kExitRefused;
    }
    std::vector<uint8_t> flash;
    uint32_t size = 0;
    const uint32_t result = c.module.read_flash(flash, size);
    // Recorded before the result is tested, so a failed read is reported with the module's message
    // too.
    out.call({"read", result, c.module.message_text()});
    if (result != 0) {
        out.outcome("refused", "refused: the flash could not be read");
        return tools::kExitRefused;
    }
    // read_by_module ignores the context, hence the plain 0. Areas starting below 0x500000 are
    // listed but can't count as differing.
    const std::vector<AreaDiff> areas =
        compare_areas(c.session->flash_areas(), flash.data(), image, read_by_module, 0);
    print_areas(areas, "not read by the module");
    const std::vector<std::string> differ = differing_names(areas);
    out.report["areas"] = areas_json(areas);
    out.report["differing"] = differ;
    if (differ.empty()) {
        out.outcome("same", "the flash holds the capsule's image");
        return tools::kExitDone;
    }
    out.outcome("differs", std::to_string(differ.size()) + (differ.size() == 1 ? " area differs: " : " areas differ: ") +
                               join(differ));
    return tools::kExitDiffers;
}

}  // namespace tansyflash
