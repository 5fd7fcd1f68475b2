// `brindlectl completion bash`: a bash completion script for the commands, the options,
// the item labels of the loaded module and each item's value words.
#ifndef BRINDLECTL_COMPLETION_H
#define BRINDLECTL_COMPLETION_H

#include <string>

#include "item_view.h"

namespace brindlectl {

std::string bash_completion(const Catalogue &catalogue);

}  // namespace brindlectl

#endif
