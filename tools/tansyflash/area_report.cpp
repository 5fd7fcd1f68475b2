/*
 * Turns per-area flash results into console lines and JSON. print_areas and areas_json take the
 * same AreaDiff list, and both keep an area that was not compared apart from one that is the same.
 * print_written prints its line and also stores the counts in the shared report, while areas_json
 * only returns a value for the caller to place.
 */
#include "area_report.h"

#include "result_codes.h"

namespace tansyflash {

void print_areas(const std::vector<AreaDiff> &areas, const char *left_out) {
    for (const AreaDiff &a : areas) {
        if (!a.compared)
            out.line("  %-28s %s, not compared\n", a.name.c_str(), left_out);
        else if (a.differing == 0)
            out.line("  %-28s same\n", a.name.c_str());
        else
            out.line("  %-28s differs in %u of %u blocks\n", a.name.c_str(), unsigned(a.differing),
                     unsigned(a.size / kBlock));
    }
}

Json areas_json(const std::vector<AreaDiff> &areas) {
    Json list = Json::array();
    // For an area that was not compared, differing_blocks and same are null, so a reader of the
    // JSON can't take it for 0 blocks or false.
    for (const AreaDiff &a : areas)
        list.push_back({{"name", a.name}, {"offset", hex32(a.offset)}, {"size", a.size},
                        {"blocks", a.size / kBlock}, {"compared", a.compared},
                        {"differing_blocks", a.compared ? Json(a.differing) : Json()},
                        {"same", a.compared ? Json(a.differing == 0) : Json()}});
    return list;
}

void print_written(const std::vector<AreaBlocks> &written) {
    Json report = Json::object();
    std::string text;
    for (const AreaBlocks &a : written) {
        text += " " + a.name + " " + std::to_string(a.blocks);
        report[a.name] = a.blocks;
    }
    out.report["written"] = report;
    out.line("flash blocks written:%s\n", written.empty() ? " none" : text.c_str());
}

std::string join(const std::vector<std::string> &names) {
    std::string text;
    for (const std::string &n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

}  // namespace tansyflash
