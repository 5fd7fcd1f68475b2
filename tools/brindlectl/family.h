// Item families: how a person reads and types the items of one kind. Every family is one
// entry of one table (family_table.cpp), and everything brindlectl shows or takes for
// an item goes through its entry: the value as text and as JSON with its unit, the
// range or choices, a person's value turned into what the set callback takes, the
// value in the form set takes (for settings profiles) and the words a shell completes.
// Nothing here prints, so another front end (a web host) can use the same table.
#ifndef BRINDLECTL_FAMILY_H
#define BRINDLECTL_FAMILY_H

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "item_view.h"

namespace brindlectl {

using Json = nlohmann::ordered_json;

// One call of the set callback.
struct Request {
    uint32_t value = 0;
    bool has_data = false;
    std::vector<uint8_t> data;
    std::string shown;  // what the call sends, as a person reads it ("fan 2: CPU, MotherBoard")
};

// A person's value for an item, parsed: the calls to make (the multi-source switch
// takes one per fan), and what the item should read when they all took effect, in the
// item's text form; empty when its reading cannot show it (a switch that reads a
// sensed mode, a raw buffer).
struct Change {
    std::vector<Request> calls;
    std::string wanted;
};

struct Family {
    const char *name;  // "ratio", "board voltage", ...
    // Whether export writes it: its reading is what set takes back.
    bool exported;

    bool (*matches)(const ItemView &item);
    // More reads a reading needs after the get callback (the multi-source switch is
    // read once per fan), and notes on what the item answered.
    void (*complete)(const tools::ItemRegistry &registry, const ItemView &item, Reading &r);
    // The value in its units ("1.350 V", "57 (5700 MHz at 100 MHz)", "Auto").
    std::string (*text)(const Catalogue &catalogue, const ItemView &item, const Reading &r);
    // The same in a dozen characters or so, for a column ("57 (5700 MHz)").
    std::string (*brief)(const Catalogue &catalogue, const ItemView &item, const Reading &r);
    // The value's JSON fields: "value" in "unit" (numbers, a label, or a structure for
    // lists), "raw" (the value word), and "scale" where raw x 10^scale is the value;
    // with the range, choices or limits in the same units.
    Json (*json)(const Catalogue &catalogue, const ItemView &item, const Reading &r);
    // The line under the value: "range 30 .. 85", "choices Auto, Manual", "limits ...",
    // "set as ...", or empty.
    std::string (*detail)(const Catalogue &catalogue, const ItemView &item);
    // A person's value -> the calls; `current` is a reading of the item (lists keep
    // what the text leaves out). False with `error` naming the word and the forms.
    bool (*parse)(const Catalogue &catalogue, const ItemView &item, const Reading &current,
                  const std::string &text, Change &out, std::string &error);
    // The reading in the form parse takes ("1350mV", "Auto", "57").
    std::string (*setting)(const Catalogue &catalogue, const ItemView &item, const Reading &r);
    // What a shell offers after the item's name.
    std::vector<std::string> (*words)(const Catalogue &catalogue, const ItemView &item);
};

// The first family of the table whose `matches` takes the item (the last one takes
// every item).
const Family &family_for(const ItemView &item);
// The table, in matching order.
const std::vector<const Family *> &families();

// What every family shares: the raw forms, the read-only refusal.
std::string value_text(const Catalogue &catalogue, const ItemView &item, const Reading &r);
// A reading with another value word, as if the item had answered it.
Reading with_value(const Reading &r, uint32_t value);

// The raw forms: "#70" (or `raw`, from --raw) is the value word itself, checked against
// the descriptor's count; list items take bytes with --data. Read-only items are
// refused here, before anything is sent.
bool parse_value(const Catalogue &catalogue, const ItemView &item, const Reading &current,
                 const std::string &text, bool raw, Change &out, std::string &error);
// --data bytes for a list item.
bool data_change(const ItemView &item, const std::vector<uint8_t> &data, Change &out,
                 std::string &error);

// The item's whole JSON: index, id, label, family, group, marks, status, the family's
// value fields, the descriptor (texts as strings, never module addresses).
Json item_json(const Catalogue &catalogue, const ItemView &item, const Reading &r);

}  // namespace brindlectl

#endif
