// The catalogue's groups as a person names them.
#ifndef BRINDLECTL_GROUPS_H
#define BRINDLECTL_GROUPS_H

#include <cstdint>
#include <string>
#include <vector>

namespace brindlectl {

struct Group {
    uint8_t number;    // the top byte of an item's id
    const char *name;  // as --group takes it and list shows it
};

// Every group of the catalogue, in chain order.
const std::vector<Group> &groups();
// The group of an id; a group the table lacks gets a made-up name ("group 0x2A").
Group group_of(uint32_t id);
std::string group_title(const Group &g);  // "CPU tuning (0x03)"
// By name, ignoring case, blanks, '-' and '_' ("cpu tuning", "CPU-tuning",
// "cputuning"), by its first word ("cpu", "fan"), or by number ("0x03", "3").
// False with `error` listing the names when nothing matches.
bool find_group(const std::string &text, Group &out, std::string &error);

// Ids the module traced as "register internal item XXXXXXXX" (created, not registered),
// in order, from the debug stream's text.
std::vector<uint32_t> internal_items(const std::string &debug_text);

}  // namespace brindlectl

#endif
