#include "list_view.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "family.h"
#include "text.h"

namespace brindlectl {

namespace {

// The layout: one line per item with its id, mark, whole label, value in its units and
// status; under it, indented, the range or the choices when the item has them, and the
// value itself when it is too wide for its column. Widths are in characters (the
// degree sign is two bytes of UTF-8 and one column).
constexpr size_t kScreen = 80;
constexpr size_t kIdWidth = 8, kMarkWidth = 2, kGap = 2;
constexpr size_t kLabelColumn = kIdWidth + kGap + kMarkWidth + kGap;
constexpr size_t kDetailIndent = kLabelColumn + 2;
constexpr size_t kMinValue = 12;  // the value column never gets narrower than this

struct Row {
    uint32_t id;
    std::string mark, label, value, brief, detail, note, status;
};

void pad_to(std::string &line, size_t column) {
    const size_t w = columns(line);
    if (w < column) line.append(column - w, ' ');
}

std::string short_status(uint32_t status) {
    if (status == (kStatusOk | kStatusAtDefault)) return "OK*";
    return status_name(status);
}

Row row_of(const Catalogue &catalogue, const ItemView &item, const Reading &r) {
    Row row;
    row.id = item.d.id;
    row.mark = is_internal(item) ? "in" : is_read_only(item) ? "ro" : is_write_only(item, r) ? "wo" : "";
    row.label = item.label ? *item.label
                : is_group_header(item.d.id) ? "(group header)" : "(no label)";
    if (row.mark == "wo") {
        row.value = row.brief = "-";
    } else {
        row.value = item.family->text(catalogue, item, r);
        row.brief = item.family->brief(catalogue, item, r);
    }
    row.detail = item.family->detail(catalogue, item);
    row.note = r.note;
    row.status = short_status(r.s.status);
    return row;
}

// Breaks `text` at ", " (else at a blank, else anywhere) into lines no wider than
// `width`; the pieces keep their commas.
std::vector<std::string> wrap(const std::string &text, size_t width) {
    std::vector<std::string> pieces;
    std::string rest = text;
    while (columns(rest) > width) {
        size_t at = rest.rfind(", ", width - 1), skip = 2, keep = 1;
        if (at == std::string::npos || at == 0) at = rest.rfind(' ', width), skip = 1, keep = 0;
        if (at == std::string::npos || at == 0) at = width, skip = 0, keep = 0;
        pieces.push_back(rest.substr(0, at + keep));
        rest = rest.substr(at + skip);
    }
    pieces.push_back(rest);
    return pieces;
}

void print_detail(const std::string &text) {
    // Continuation lines line up after the detail's first word ("choices ").
    const size_t word = text.find(' ');
    const size_t hang = word == std::string::npos || word > 12 ? 0 : word + 1;
    const std::vector<std::string> first = wrap(text, kScreen - kDetailIndent);
    std::string rest;
    if (first.size() > 1) rest = text.substr(first[0].size() + (text[first[0].size()] == ' ' ? 1 : 0));
    std::printf("%s%s\n", std::string(kDetailIndent, ' ').c_str(), first[0].c_str());
    for (const std::string &piece : wrap(rest, kScreen - kDetailIndent - hang))
        if (!piece.empty())
            std::printf("%s%s\n", std::string(kDetailIndent + hang, ' ').c_str(), piece.c_str());
}

void print_rows(const std::vector<std::pair<Group, std::vector<Row>>> &groups) {
    size_t label = columns("LABEL"), status = columns("STATUS");
    for (const auto &[g, rows] : groups)
        for (const Row &r : rows) {
            // A row without a value (an internal item) may run on past the column.
            if (!r.status.empty()) label = std::max(label, columns(r.label));
            status = std::max(status, columns(r.status));
        }
    // The label column takes the longest label unless that leaves the value too little;
    // a longer label then runs on and its value moves under it.
    label = std::min(label, kScreen - kLabelColumn - kGap - kMinValue - kGap - status);
    const size_t value_column = kLabelColumn + label + kGap;
    const size_t status_column = kScreen - status;
    const size_t value_width = status_column - kGap - value_column;

    auto first_line = [&](const std::string &id, const std::string &mark, const std::string &l,
                          const std::string &v, const std::string &s) {
        std::string out = id;
        pad_to(out, kIdWidth + kGap);
        out += mark;
        pad_to(out, kLabelColumn);
        out += l;
        if (!v.empty()) {
            pad_to(out, value_column);
            out += v;
        }
        if (!s.empty()) {
            if (columns(out) + kGap > status_column) out += std::string(kGap, ' ');
            pad_to(out, status_column);
            out += s;
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        std::printf("%s\n", out.c_str());
    };
    first_line("ID", "", "LABEL", "VALUE", "STATUS");
    for (const auto &[g, rows] : groups) {
        std::printf("\n%s\n", group_title(g).c_str());
        for (const Row &r : rows) {
            // The value in its column when it fits, else its brief form; the whole value
            // goes on a line of its own when the column does not show all of it.
            const bool room = columns(r.label) <= label;
            const std::string shown = !room ? std::string()
                                      : columns(r.value) <= value_width ? r.value
                                      : columns(r.brief) <= value_width ? r.brief
                                                                        : std::string();
            first_line(id_text(r.id), r.mark, r.label, shown, r.status);
            if (shown != r.value && !r.value.empty()) print_detail("value " + r.value);
            if (!r.detail.empty()) print_detail(r.detail);
            if (!r.note.empty()) print_detail("note " + r.note);
        }
    }
}

}  // namespace

void print_list(const RunContext &run, const std::optional<Group> &only, bool json) {
    const Catalogue &catalogue = run.catalogue();
    const std::vector<uint32_t> internal = internal_items(const_cast<RunContext &>(run).board().debug_text());
    auto wanted = [&](uint32_t id) { return !only || group_of(id).number == only->number; };

    if (json) {
        Json list = Json::array();
        for (const ItemView &item : catalogue.items)
            if (wanted(item.d.id)) list.push_back(item_json(catalogue, item, read_item(run.registry(), item)));
        Json hidden = Json::array();
        for (uint32_t id : internal)
            if (wanted(id)) {
                const Group g = group_of(id);
                hidden.push_back({{"id", hex_id(id)},
                                  {"group", {{"number", g.number}, {"name", g.name ? Json(g.name) : Json()}}}});
            }
        Json out;
        out["count"] = list.size();
        out["base_clock_mhz"] = catalogue.base_clock_khz / 1000.0;
        out["items"] = list;
        out["internal"] = hidden;
        std::printf("%s\n", out.dump(2).c_str());
        return;
    }

    // Groups in the order their first item was registered (the chain order).
    std::vector<std::pair<Group, std::vector<Row>>> shown;
    auto rows_of = [&](uint32_t id) -> std::vector<Row> & {
        const Group g = group_of(id);
        for (auto &entry : shown)
            if (entry.first.number == g.number) return entry.second;
        shown.push_back({g, {}});
        return shown.back().second;
    };
    size_t count = 0;
    for (const ItemView &item : catalogue.items)
        if (wanted(item.d.id)) {
            rows_of(item.d.id).push_back(row_of(catalogue, item, read_item(run.registry(), item)));
            ++count;
        }
    for (uint32_t id : internal)
        if (wanted(id)) {
            Row row{};
            row.id = id;
            row.mark = "in";
            row.label = "(internal to the firmware, not registered)";
            rows_of(id).push_back(row);
        }
    if (shown.empty() && only) {
        std::printf("%s: no items registered\n", group_title(*only).c_str());
        return;
    }
    print_rows(shown);
    std::printf("\n%u items\nro read-only, wo write-only, in internal (not registered), OK* at its default\n",
                static_cast<unsigned>(count));
}

}  // namespace brindlectl
