// The catalogue as `list` shows it: the items under their group's name, one line each
// within 80 columns, or the same as JSON.
#ifndef BRINDLECTL_LIST_VIEW_H
#define BRINDLECTL_LIST_VIEW_H

#include <optional>

#include "groups.h"
#include "run_context.h"

namespace brindlectl {

// `only`: one group. Internal items are learnt from the module's debug stream
// ("register internal item ..."), where the board has it.
void print_list(const RunContext &run, const std::optional<Group> &only, bool json);

}  // namespace brindlectl

#endif
