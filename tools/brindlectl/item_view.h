// The host's view of one registered item: its descriptor decoded into what a person
// or a script wants to see, a reading through the get callback, and the rules that
// turn a command-line value into the position the set callback takes.
#ifndef BRINDLECTL_ITEM_VIEW_H
#define BRINDLECTL_ITEM_VIEW_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_records.h"
#include "vboard/core/registry.h"

namespace brindlectl {

// How an item's value word is to be read.
enum class Shape {
    Choice,   // a position in the options list
    Range,    // a position: actual = minimum + position * step
    Reading,  // a sensor reading in the units of its limits
    List,     // a list exchanged through data/length
    Raw,      // a bare number (constants, items without a range)
};

struct ItemView {
    size_t index = 0;  // registry order
    HostDescriptor d{};
    std::optional<std::string> label;
    std::vector<std::optional<std::string>> options;  // one per position, if any
    Shape shape = Shape::Raw;
};

struct Reading {
    HostStatus s{};
    std::vector<uint8_t> data;  // list items: the bytes the item stored
    std::string note;           // something odd about the answer, or empty
    std::string text;           // board list items: the decoded answer, or empty
    // The multi-source switch: each fan shown, with its source ids.
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> fans;
};

ItemView describe(const vboard::Registry &registry, size_t index);
std::vector<ItemView> describe_all(const vboard::Registry &registry);

// Calls the get callback (list items get a host buffer).
Reading read_item(const vboard::Registry &registry, const ItemView &item);
// Calls the set callback with `value` and `operation` (and `data` for list items).
HostStatus write_item(const vboard::Registry &registry, const ItemView &item, uint32_t value,
                      uint32_t operation, const std::vector<uint8_t> *data);

// Finds an item by label (exact first), by id in hex (with or without 0x), then by
// label ignoring case. Null with `error` set when nothing or more than one matches.
const ItemView *find_item(const std::vector<ItemView> &items, const std::string &text,
                          std::string &error);

// Turns a command-line value into the value word for the set callback.
// Choice items: an option label (exact, then ignoring case) or a position number.
// Range items: a position number, or "=N" for the actual value N; board voltages also
// take volts or millivolts ("1350mV", "1.35V", "-50mV").
// Other items: a number, passed on unchanged (checked against count when there is one).
// Numbers are decimal or 0x-prefixed hex.
bool parse_value(const ItemView &item, const std::string &text, uint32_t &value,
                 std::string &error);

std::string status_name(uint32_t status);
std::string id_text(uint32_t id);
std::string value_text(const ItemView &item, const Reading &r);  // the value, decoded
std::string range_text(const ItemView &item);
std::string shape_name(Shape shape);

nlohmann::ordered_json to_json(const ItemView &item, const Reading &r);

}  // namespace brindlectl

#endif
