// A list item of no family above: its bytes as they come, set only with --data HEX.
#include "family_entries.h"
#include "family_common.h"
#include "text.h"

namespace brindlectl {

namespace data_list_family {
namespace {

// Takes any list, and the first match in the table wins, so the families for particular lists have
// to stand before this one.
bool matches(const ItemView &item) { return item.shape == Shape::List; }

std::string text(const Catalogue &, const ItemView &, const Reading &r) {
    return r.data.empty() ? "0 bytes" : format("%u bytes %s", unsigned(r.data.size()), hex_bytes(r.data).c_str());
}

// Leaves the bytes out, since a long list would not fit a column.
std::string brief(const Catalogue &, const ItemView &, const Reading &r) { return format("%u bytes", unsigned(r.data.size())); }

Json json(const Catalogue &, const ItemView &, const Reading &r) {
    // The value is null because the meaning of the bytes is not known here; a reader gets the
    // value word and the bytes as hex.
    return {{"value", nullptr}, {"unit", nullptr}, {"raw", r.s.value}, {"bytes", hex_bytes(r.data)}};
}

std::string detail(const Catalogue &, const ItemView &) { return "set with --data HEX"; }

// Refuses every typed value; a list is changed through data_change, which takes the bytes
// directly.
bool parse(const Catalogue &, const ItemView &item, const Reading &, const std::string &text, Change &,
           std::string &error) {
    error = bad_value(item, text, "a list of bytes: give them with --data HEX");
    return false;
}

}  // namespace
}  // namespace data_list_family

// Not exported: setting is empty and parse accepts nothing, so a profile could not bring the list
// back.
const Family kDataListFamily = {
    .name = "list",
    .exported = false,
    .matches = data_list_family::matches,
    .complete = no_more_reads,
    .text = data_list_family::text,
    .brief = data_list_family::brief,
    .json = data_list_family::json,
    .detail = data_list_family::detail,
    .parse = data_list_family::parse,
    .setting = no_setting,
    .words = no_words,
};

}  // namespace brindlectl
