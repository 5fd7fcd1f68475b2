// The host's view of the registered items: each descriptor decoded (label, options,
// shape, family), a reading through the get callback, a set through the set callback,
// and an item found by what a person calls it. Nothing here prints.
#ifndef BRINDLECTL_ITEM_VIEW_H
#define BRINDLECTL_ITEM_VIEW_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/item_flags.h"
#include "host_records.h"
#include "board_session.h"

namespace brindlectl {

struct Family;

// How an item's value word is laid out, from its descriptor alone.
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
    const Family *family = nullptr;  // never null once described

    std::string name() const;  // the label, or the id when it has none
};

struct Reading {
    HostStatus s{};
    std::vector<uint8_t> data;  // list items: the bytes the item stored
    std::string note;           // something a person should know about the answer
    // The multi-source switch: each fan number read, with its source ids.
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> fans;
};

// Every registered item, in registry order, and what the families need beside them.
struct Catalogue {
    std::vector<ItemView> items;
    uint32_t base_clock_khz = 100000;  // the ratios' frequencies are shown at it

    const ItemView *by_id(uint32_t id) const;
};

Catalogue describe_all(const tools::ItemRegistry &registry, uint32_t base_clock_khz);

// Calls the get callback (list items get a host buffer), then whatever more reads the
// item's family needs.
Reading read_item(const tools::ItemRegistry &registry, const ItemView &item);
// Calls the set callback with `value` and `operation` (and `data` for list items).
HostStatus write_item(const tools::ItemRegistry &registry, const ItemView &item, uint32_t value,
                      uint32_t operation, const std::vector<uint8_t> *data);

// By label (exact; then ignoring case), by id in hex (with or without 0x), then by a
// piece of a label. A label several items share names the one that takes a value when
// only one does (the others go to `also`). Null with `error` listing the candidates
// and their ids when nothing or more than one matches.
const ItemView *find_item(const std::vector<ItemView> &items, const std::string &text,
                          std::string &error, std::vector<const ItemView *> *also = nullptr);

bool status_ok(uint32_t status);
std::string status_name(uint32_t status);
std::string status_text(uint32_t status);  // "0x01 OK"
std::string shape_name(Shape shape);

// What the host can tell about an item from its descriptor and its answers.
bool is_group_header(uint32_t id);
// Nothing a host can change: group headers, readings, the general group's constants
// and the monitored values.
bool is_read_only(const ItemView &item);
// Takes a value but gives none back (its get answers unsupported).
bool is_write_only(const ItemView &item, const Reading &r);
bool is_internal(const ItemView &item);
// What export writes: not read-only, readable, and its family has a set form for it.
bool is_settable(const ItemView &item, const Reading &r);

}  // namespace brindlectl

#endif
