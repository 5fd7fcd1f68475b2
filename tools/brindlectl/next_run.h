// What the next run of brindlectl reads: this same program started again as a child
// process on the saved state (as this run left it, see RunContext::release), listing every item as
// JSON. A fresh process loads the module afresh, so it sees exactly what a new run and,
// on the board, the next boot see.
#ifndef BRINDLECTL_NEXT_RUN_H
#define BRINDLECTL_NEXT_RUN_H

#include <cstdint>
#include <map>
#include <string>

#include "family.h"

namespace brindlectl {

struct NextRunRequest {
    std::string state_dir;  // the saved state (not empty)
    std::string board;      // --board FILE, or empty
    std::string lib;        // --lib FILE, or empty
};

// The items the child listed, by id; false with `error` when it could not be run or
// its answer was not the list.
bool read_next_run(const NextRunRequest &request, std::map<uint32_t, Json> &items, std::string &error);

}  // namespace brindlectl

#endif
