// The catalogue's groups as a person names them, and what the host can tell about an
// item from its descriptor and its answers: read-only, write-only, internal.
#ifndef BRINDLECTL_GROUPS_H
#define BRINDLECTL_GROUPS_H

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/item_flags.h"
#include "item_view.h"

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

bool is_group_header(uint32_t id);
// Nothing a host can change: group headers, readings, bare constants, the general
// group's constants and the monitored values.
bool is_read_only(const ItemView &item);
// Takes a value but gives none back (its get answers unsupported).
bool is_write_only(const ItemView &item, const Reading &r);
bool is_internal(const ItemView &item);
// What export writes and import takes: not read-only, readable, and with a range.
bool is_settable(const ItemView &item, const Reading &r);
bool status_ok(uint32_t status);

// Ids the module traced as "register internal item XXXXXXXX" (created, not registered),
// in order, from the debug stream's text.
std::vector<uint32_t> internal_items(const std::string &debug_text);

// to_json plus the group and the marks.
nlohmann::ordered_json item_json(const ItemView &item, const Reading &r);

}  // namespace brindlectl

#endif
