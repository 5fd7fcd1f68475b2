#include "list_view.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "item_view.h"

namespace brindlectl {

namespace {

constexpr size_t kScreen = 80;
constexpr size_t kMaxLabel = 32, kMaxPosition = 10, kMaxValue = 18, kMinChoices = 12;

struct Row {
    uint32_t id;
    std::string mark, label, position, value, choices, status;
};

std::string cut(const std::string &text, size_t width) {
    if (text.size() <= width) return text;
    if (width <= 3) return text.substr(0, width);
    return text.substr(0, width - 3) + "...";
}

std::string short_status(uint32_t status) {
    if (status == (kStatusOk | kStatusAtDefault)) return "OK*";
    return status_name(status);
}

std::string choices_of(const ItemView &item) {
    if (item.shape != Shape::Choice) return range_text(item);
    std::string t;
    for (const auto &o : item.options)
        if (o) t += (t.empty() ? "" : ", ") + *o;
    return t;
}

Row row_of(const ItemView &item, const Reading &r) {
    Row row;
    row.id = item.d.id;
    row.mark = is_internal(item) ? "in" : is_read_only(item) ? "ro" : is_write_only(item, r) ? "wo" : "";
    row.label = item.label ? *item.label
                : is_group_header(item.d.id) ? "(group header)" : "(no label)";
    const bool no_value = row.mark == "wo";
    row.position = no_value || item.shape == Shape::Reading || item.shape == Shape::List
                       ? "-"
                       : std::to_string(r.s.value);
    row.value = no_value ? "-" : value_text(item, r);
    row.choices = choices_of(item);
    row.status = short_status(r.s.status);
    return row;
}

void print_rows(const std::vector<std::pair<Group, std::vector<Row>>> &groups) {
    size_t label = 5, position = 3, value = 5, status = 6;
    for (const auto &[g, rows] : groups)
        for (const Row &r : rows) {
            label = std::max(label, std::min(r.label.size(), kMaxLabel));
            value = std::max(value, std::min(r.value.size(), kMaxValue));
            position = std::max(position, std::min(r.position.size(), kMaxPosition));
            status = std::max(status, r.status.size());
        }
    // id, mark, label, position, value, choices, status with two blanks between columns
    const size_t fixed = 8 + 2 + 2 + 2 + label + 2 + position + 2 + value + 2 + 2 + status;
    // Over the screen's width the value column gives way first (down to 12), then the
    // label: a label is what a reader looks for.
    if (fixed + kMinChoices > kScreen) {
        size_t over = fixed + kMinChoices - kScreen;
        const size_t from_value = std::min(over, value > 12 ? value - 12 : 0);
        value -= from_value;
        over -= from_value;
        label -= std::min(label - 5, over);
    }
    const size_t used = 8 + 2 + 2 + 2 + label + 2 + position + 2 + value + 2 + 2 + status;
    const size_t choices = used + kMinChoices <= kScreen ? kScreen - used : kMinChoices;
    // A long choice list goes on under itself rather than past the screen's edge.
    auto wrap = [](const std::string &text, size_t width) {
        std::vector<std::string> parts;
        std::string rest = text;
        while (rest.size() > width) {
            size_t at = rest.rfind(", ", width - 1);
            size_t skip = 2;
            if (at == std::string::npos || at == 0) at = rest.rfind(' ', width), skip = 1;
            if (at == std::string::npos || at == 0) at = width, skip = 0;
            parts.push_back(rest.substr(0, at + (skip == 2 ? 1 : 0)));
            rest = rest.substr(at + skip);
        }
        parts.push_back(rest);
        return parts;
    };
    auto line = [&](const std::string &id, const std::string &mark, const std::string &l,
                    const std::string &pos, const std::string &v, const std::string &c,
                    const std::string &s) {
        const std::vector<std::string> lines = wrap(c, choices);
        for (size_t n = 0; n < lines.size(); ++n) {
            std::string out;
            auto column = [&](const std::string &text, size_t width) {
                const std::string t = n == 0 ? cut(text, width) : std::string();
                out += t + std::string(width - t.size() + 2, ' ');
            };
            column(id, 8);
            column(mark, 2);
            column(l, label);
            column(pos, position);
            column(v, value);
            out += lines[n] + std::string(choices - std::min(choices, lines[n].size()) + 2, ' ');
            if (n == 0) out += s;
            while (!out.empty() && out.back() == ' ') out.pop_back();
            std::printf("%s\n", out.c_str());
        }
    };
    line("ID", "", "LABEL", "POS", "VALUE", "RANGE", "STATUS");
    for (const auto &[g, rows] : groups) {
        std::printf("\n%s\n", group_title(g).c_str());
        for (const Row &r : rows)
            line(id_text(r.id), r.mark, r.label, r.position, r.value, r.choices, r.status);
    }
}

}  // namespace

void print_list(const vboard::Board &board, const std::optional<Group> &only, bool json) {
    const std::vector<ItemView> items = describe_all(board.registry);
    const std::vector<uint32_t> internal = internal_items(board.debug.text());
    auto wanted = [&](uint32_t id) { return !only || group_of(id).number == only->number; };

    if (json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const ItemView &item : items)
            if (wanted(item.d.id)) list.push_back(item_json(item, read_item(board.registry, item)));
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
            rows_of(item.d.id).push_back(row_of(item, read_item(board.registry, item)));
            ++count;
        }
    for (uint32_t id : internal)
        if (wanted(id))
            rows_of(id).push_back({id, "in", "(internal to the firmware)", "-", "-", "not registered", ""});
    if (shown.empty() && only) {
        std::printf("%s: no items registered\n", group_title(*only).c_str());
        return;
    }
    print_rows(shown);
    std::printf("\n%u items\nro read-only, wo write-only, in internal (not registered), * at its default\n",
                static_cast<unsigned>(count));
}

}  // namespace brindlectl
