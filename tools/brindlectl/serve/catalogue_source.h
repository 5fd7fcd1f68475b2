// What the web host asks of the item catalogue, in one place: every item as its family
// shows it (value as text and as JSON with its unit, range or choices, the control a
// page draws for it, the marks), a set from a user's value with the read-back, the
// sensors, and settings profiles. Built over brindlectl's family table (the same
// values, units, parsing and read-back as the command line), with the page's own field
// names mapped onto it here; the server calls it with the board lock held (the module
// is single-threaded).
#ifndef BRINDLECTL_SERVE_CATALOGUE_SOURCE_H
#define BRINDLECTL_SERVE_CATALOGUE_SOURCE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "board_session.h"
#include "family.h"
#include "item_view.h"

namespace serve {

using Json = nlohmann::ordered_json;

// A set as a user asks it: a value in the item's units ("1350mV", "Disabled", "=60",
// "offset=-50,mode=override"), or a number in the item's units (a position for a
// choice), or the raw value word; saved for the next boot and/or applied now.
struct SetRequest {
    std::string item;                 // id in hex or label
    std::optional<std::string> text;  // in units, as brindlectl set takes it
    std::optional<double> number;     // in the units of the item's range
    std::optional<uint32_t> raw;      // the value word itself
    bool save = false, apply = false;
};

class CatalogueSource {
public:
    explicit CatalogueSource(tools::BoardSession &board);

    // Every group with its items, in registration order.
    Json catalogue();
    // One item; false with `error` when `key` names none (or more than one).
    bool item(const std::string &key, Json &out, std::string &error);
    // Sets, saves the board's state, reads back. False with `error` for a request that
    // was not sent (unknown item, read-only, a value it does not take); otherwise
    // `out` carries the status, what was sent, the read-back and whether it differs.
    bool set(const SetRequest &request, Json &out, std::string &error);
    // The hardware monitor's readings: id, label, number in its unit, unit, text.
    Json sensors();
    // Ids of the readings `sensors` lists, in that order, with label and unit.
    Json sensor_list();

    // The settings profile of every settable item.
    bool export_profile(Json &profile, std::string &error);
    // Checks every entry first, then sets what differs (saved; applied with `apply`).
    // False with `error` when the profile was refused before anything changed.
    bool import_profile(const Json &profile, bool apply, Json &report, std::string &error);

private:
    const brindlectl::ItemView *find(const std::string &key, std::string &error) const;
    Json view(const brindlectl::ItemView &item, const brindlectl::Reading &r) const;

    tools::BoardSession &board_;
    brindlectl::Catalogue catalogue_;
};

}  // namespace serve

#endif
