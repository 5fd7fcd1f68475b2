// Flash areas in the tool's output: one line per area (same, differs in n of m
// blocks, not compared), their JSON, and the blocks-written line.
#ifndef TANSYFLASH_AREA_REPORT_H
#define TANSYFLASH_AREA_REPORT_H

#include <string>
#include <vector>

#include "flash_areas.h"
#include "output.h"

namespace tansyflash {

// `left_out`: why an area that is not compared is not ("not read by the module").
void print_areas(const std::vector<AreaDiff> &areas, const char *left_out);
Json areas_json(const std::vector<AreaDiff> &areas);
// "flash blocks written: NVRAM 5 FV_US_MAIN 2 ..." and report["written"].
void print_written(const std::vector<AreaBlocks> &written);
// "A, B, C"
std::string join(const std::vector<std::string> &names);

}  // namespace tansyflash

#endif
