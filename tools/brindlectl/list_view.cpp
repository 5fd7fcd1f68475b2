#include "list_view.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "item_view.h"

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
    std::string mark, label, value, detail, status;
};

size_t width_of(const std::string &text) {
    size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

void pad_to(std::string &line, size_t column) {
    const size_t w = width_of(line);
    if (w < column) line.append(column - w, ' ');
}

std::string short_status(uint32_t status) {
    if (status == (kStatusOk | kStatusAtDefault)) return "OK*";
    return status_name(status);
}

// The second line: "choices A, B, C", "range 8 .. 83", "limits 35.0 °C .. 105.0 °C",
// "positions 0 .. 7", or nothing.
std::string detail_of(const ItemView &item) {
    if (item.shape == Shape::Choice) {
        std::string t;
        for (const auto &o : item.options)
            if (o) t += (t.empty() ? "" : ", ") + *o;
        return t.empty() ? std::string() : "choices " + t;
    }
    const std::string range = range_text(item);
    if (range == "-") return std::string();
    if (item.shape == Shape::Reading) return "limits " + range;
    if (item.shape == Shape::Range) {
        // "8 .. 83 step 1" reads as "8 .. 83"; another step stays.
        const std::string one = " step 1";
        std::string r = range;
        if (r.size() > one.size() && r.compare(r.size() - one.size(), one.size(), one) == 0)
            r.resize(r.size() - one.size());
        else if (const size_t at = r.rfind(" step "); at != std::string::npos)
            r.replace(at, 6, ", step ");
        return "range " + r;
    }
    if (range.rfind("positions", 0) == 0) return range;
    if (item.shape == Shape::List) return "set as " + range;
    // A raw item with named values ("off, on") lists them as choices.
    return (range.find(" .. ") == std::string::npos ? "choices " : "range ") + range;
}

Row row_of(const ItemView &item, const Reading &r) {
    Row row;
    row.id = item.d.id;
    row.mark = is_internal(item) ? "in" : is_read_only(item) ? "ro" : is_write_only(item, r) ? "wo" : "";
    row.label = item.label ? *item.label
                : is_group_header(item.d.id) ? "(group header)" : "(no label)";
    row.value = row.mark == "wo" ? "-" : value_text(item, r);
    row.detail = detail_of(item);
    row.status = short_status(r.s.status);
    return row;
}

// Breaks `text` at ", " (else at a blank, else anywhere) into lines no wider than
// `width`; the pieces keep their commas.
std::vector<std::string> wrap(const std::string &text, size_t width) {
    std::vector<std::string> parts;
    std::string rest = text;
    while (width_of(rest) > width) {
        size_t at = rest.rfind(", ", width - 1), skip = 2, keep = 1;
        if (at == std::string::npos || at == 0) at = rest.rfind(' ', width), skip = 1, keep = 0;
        if (at == std::string::npos || at == 0) at = width, skip = 0, keep = 0;
        parts.push_back(rest.substr(0, at + keep));
        rest = rest.substr(at + skip);
    }
    parts.push_back(rest);
    return parts;
}

void print_detail(const std::string &text) {
    // Continuation lines line up after the detail's first word ("choices ").
    const size_t word = text.find(' ');
    const size_t hang = word == std::string::npos || word > 12 ? 0 : word + 1;
    const std::vector<std::string> first = wrap(text, kScreen - kDetailIndent);
    std::string rest;
    if (first.size() > 1) rest = text.substr(first[0].size() + (text[first[0].size()] == ' ' ? 1 : 0));
    std::printf("%s%s\n", std::string(kDetailIndent, ' ').c_str(), first[0].c_str());
    for (const std::string &part : wrap(rest, kScreen - kDetailIndent - hang))
        if (!part.empty())
            std::printf("%s%s\n", std::string(kDetailIndent + hang, ' ').c_str(), part.c_str());
}

void print_rows(const std::vector<std::pair<Group, std::vector<Row>>> &groups) {
    size_t label = width_of("LABEL"), status = width_of("STATUS");
    for (const auto &[g, rows] : groups)
        for (const Row &r : rows) {
            label = std::max(label, width_of(r.label));
            status = std::max(status, width_of(r.status));
        }
    // The label column takes the longest label unless that leaves the value too little;
    // a longer label then runs on and its value moves under it.
    label = std::min(label, kScreen - kLabelColumn - kGap - kMinValue - kGap - status);
    const size_t value_column = kLabelColumn + label + kGap;
    const size_t status_column = kScreen - status;
    const size_t value_width = status_column - kGap - value_column;

    auto first_line = [&](const std::string &id, const std::string &mark, const std::string &l,
                          const std::string &v, const std::string &s, bool &moved) {
        std::string out = id;
        pad_to(out, kIdWidth + kGap);
        out += mark;
        pad_to(out, kLabelColumn);
        out += l;
        moved = !v.empty() && (width_of(l) > label || width_of(v) > value_width);
        if (!moved) {
            pad_to(out, value_column);
            out += v;
        }
        if (!s.empty()) {
            if (width_of(out) + kGap > status_column) out += std::string(kGap, ' ');
            pad_to(out, status_column);
            out += s;
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        std::printf("%s\n", out.c_str());
    };
    bool moved = false;
    first_line("ID", "", "LABEL", "VALUE", "STATUS", moved);
    for (const auto &[g, rows] : groups) {
        std::printf("\n%s\n", group_title(g).c_str());
        for (const Row &r : rows) {
            first_line(id_text(r.id), r.mark, r.label, r.value, r.status, moved);
            if (moved) print_detail("value " + r.value);
            if (!r.detail.empty()) print_detail(r.detail);
        }
    }
}

}  // namespace

void print_list(const tools::BoardSession &board, const std::optional<Group> &only, bool json) {
    const std::vector<ItemView> items = describe_all(board.registry());
    const std::vector<uint32_t> internal = internal_items(board.debug_text());
    auto wanted = [&](uint32_t id) { return !only || group_of(id).number == only->number; };

    if (json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const ItemView &item : items)
            if (wanted(item.d.id)) list.push_back(item_json(item, read_item(board.registry(), item)));
        nlohmann::ordered_json hidden = nlohmann::ordered_json::array();
        for (uint32_t id : internal)
            if (wanted(id)) {
                const Group g = group_of(id);
                hidden.push_back({{"id", "0x" + id_text(id)},
                                  {"group", {{"number", g.number},
                                             {"name", g.name ? nlohmann::ordered_json(g.name)
                                                             : nlohmann::ordered_json()}}}});
            }
        nlohmann::ordered_json out;
        out["count"] = list.size();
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
    for (const ItemView &item : items)
        if (wanted(item.d.id)) {
            rows_of(item.d.id).push_back(row_of(item, read_item(board.registry(), item)));
            ++count;
        }
    for (uint32_t id : internal)
        if (wanted(id))
            rows_of(id).push_back({id, "in", "(internal to the firmware, not registered)", "", "", ""});
    if (shown.empty() && only) {
        std::printf("%s: no items registered\n", group_title(*only).c_str());
        return;
    }
    print_rows(shown);
    std::printf("\n%u items\nro read-only, wo write-only, in internal (not registered), OK* at its default\n",
                static_cast<unsigned>(count));
}

}  // namespace brindlectl
