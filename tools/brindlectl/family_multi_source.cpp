// "VEER FAN Multi Source Switch": the temperature sources each chassis header's fan
// curve follows. Its get takes the fan number in `value` and answers that fan's list of
// source ids (32-bit words, ended by 0xFFFFFFFF); its set takes the fan number first,
// then one to three sources. The item keeps the lists while the module is loaded.
// Set as "Chassis Fan 2=CPU,MotherBoard", several headers apart by ';'.
#include <algorithm>

#include "family_entries.h"
#include "family_common.h"
#include "text.h"

namespace brindlectl {

namespace multi_source_family {
namespace {

constexpr uint32_t kMultiSourceId = 0x040D002B;
constexpr uint32_t kGpuTemperatureId = 0x0406002C;
constexpr uint32_t kListEnd = 0xFFFFFFFF;
// The item keeps a list for fans 0 to 15; fan 0 (the CPU header) takes none.
constexpr uint32_t kFanLists = 16;
constexpr uint32_t kMaxSources = 3;
// 64 bytes, the size announced for one fan's answer: room for 16 words, end marker included.
constexpr uint32_t kListBytes = kFanLists * 4;
// The board's fan headers, by the fan number the item takes.
const char *const kHeaders[] = {"CPU Fan", "Chassis Fan 1", "Chassis Fan 2"};
// Taken from the table, so a name added there also extends what parse_fan accepts, which fans
// complete shows when empty, and the completion words.
constexpr uint32_t kHeaderCount = sizeof kHeaders / sizeof kHeaders[0];

using Fans = std::vector<std::pair<uint32_t, std::vector<uint32_t>>>;

// A fan number without a header on the board still gets a name, such as "fan 7".
std::string header_name(uint32_t fan) {
    return fan < kHeaderCount ? kHeaders[fan] : format("fan %u", fan);
}

// The GPU temperature is named by its id because the host writes it: it is not of the Reading
// shape that the other temperatures have.
bool is_source(const ItemView &item) {
    return (id_kind(item.d.id) == kKindTemperature && item.shape == Shape::Reading) || item.d.id == kGpuTemperatureId;
}

std::vector<ItemView> sources_of(const Catalogue &catalogue) {
    std::vector<ItemView> out;
    for (const ItemView &item : catalogue.items)
        if (is_source(item)) out.push_back(item);
    return out;
}

std::string source_name(const Catalogue &catalogue, uint32_t id) {
    const ItemView *item = catalogue.by_id(id);
    // Falls back to the id in hex when the catalogue lacks the item or the item has no label, so a
    // stored source is never hidden.
    return item && item->label ? *item->label : hex_id(id);
}

// The name set takes back: the label when it names this source alone, else the id.
std::string source_setting(const Catalogue &catalogue, uint32_t id) {
    // Makes the same lookup as parse, over the same list, so the name is used only if it would
    // lead back to this id.
    const std::vector<ItemView> sources = sources_of(catalogue);
    std::string why;
    const ItemView *found = find_item(sources, source_name(catalogue, id), why);
    return found && found->d.id == id ? source_name(catalogue, id) : hex_id(id);
}

std::string describe(const Catalogue &catalogue, const Fans &fans) {
    std::string text;
    for (const auto &[fan, ids] : fans) {
        std::string names;
        for (uint32_t id : ids) names += (names.empty() ? "" : ", ") + source_name(catalogue, id);
        text += (text.empty() ? "" : "; ") + header_name(fan) + ": " + (names.empty() ? "none" : names);
    }
    return text;
}

bool matches(const ItemView &item) { return item.shape == Shape::List && item.d.id == kMultiSourceId; }

// The answer of the first get is discarded and r.fans is built from one get per fan; text, json,
// parse and setting all work from that list.
void complete(const tools::ItemRegistry &registry, const ItemView &item, Reading &r) {
    r.data.clear();
    r.fans.clear();
    for (uint32_t fan = 0; fan < kFanLists; ++fan) {
        // A new zeroed buffer for each fan, so nothing of the previous fan's list can be taken for
        // this one's. It is one word longer than the size announced to the item.
        std::vector<uint8_t> buffer(kListBytes + 4, 0);
        // The block is used both ways: the fan number, size and buffer address go in, and the
        // status comes back in word 0 and the size in word 6.
        uint32_t words[8] = {};
        words[2] = fan;  // value: the fan number
        words[6] = kListBytes;
        words[7] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer.data()));
        registry.get(item.index, words);
        // A fan that fails is left out and the others are still read. Later parse cannot tell it
        // from a fan with nothing stored.
        if (!status_ok(words[0])) continue;
        std::vector<uint32_t> ids;
        // Bounded by both the answered size and the 16 words asked for, so a list without its end
        // marker cannot run past the buffer. An answer of 8 bytes gives at most two ids.
        for (uint32_t i = 0; i < kFanLists && i * 4 < words[6]; ++i) {
            const uint32_t id = word_at(buffer, i);
            if (id == kListEnd) break;
            ids.push_back(id);
        }
        // Fans without a header show only when something was stored for them.
        if (fan == 0 || (fan >= kHeaderCount && ids.empty())) continue;
        // Fans are added in rising order, and those with a header also when empty, which is why
        // the text can say "none" for them.
        r.fans.push_back({fan, ids});
    }
}

std::string text(const Catalogue &catalogue, const ItemView &, const Reading &r) { return describe(catalogue, r.fans); }

std::string brief(const Catalogue &, const ItemView &, const Reading &r) {
    size_t n = 0;
    // Counts only fans that have sources, so an empty header does not add to "N headers set".
    for (const auto &fan : r.fans) n += fan.second.empty() ? 0 : 1;
    return n == 0 ? "none" : format("%u header%s set", unsigned(n), n == 1 ? "" : "s");
}

// There is no "raw" field, since the reading is a list for each fan and not one value word.
Json json(const Catalogue &catalogue, const ItemView &, const Reading &r) {
    Json fans = Json::array();
    for (const auto &[fan, ids] : r.fans) {
        Json sources = Json::array(), labels = Json::array();
        // The two arrays run in parallel: labels[i] names sources[i].
        for (uint32_t id : ids) sources.push_back(hex_id(id)), labels.push_back(source_name(catalogue, id));
        fans.push_back({{"fan", fan}, {"header", header_name(fan)}, {"sources", sources}, {"labels", labels}});
    }
    Json names = Json::array();
    for (const ItemView &s : sources_of(catalogue)) names.push_back(s.name());
    return {{"value", fans}, {"unit", nullptr}, {"max_sources", kMaxSources}, {"source_choices", names}};
}

std::string detail(const Catalogue &, const ItemView &) { return "set as FAN=SOURCE[,SOURCE[,SOURCE]][; FAN=...]"; }

// Header names are tried first, then a number from 0 to 15. Fan 0 passes here so that parse can
// refuse it with its own reason.
bool parse_fan(const std::string &text, uint32_t &fan) {
    const std::string t = trim(text);
    for (uint32_t i = 0; i < kHeaderCount; ++i)
        if (same_ignoring_case(t, kHeaders[i])) return fan = i, true;
    int64_t n = 0;
    if (!parse_integer(t, n) || n < 0 || n >= kFanLists) return false;
    fan = static_cast<uint32_t>(n);
    return true;
}

bool parse(const Catalogue &catalogue, const ItemView &item, const Reading &current,
           const std::string &text, Change &out, std::string &error) {
    const std::vector<ItemView> sources = sources_of(catalogue);
    // Starts from what is stored, so headers the text does not mention keep their sources in
    // `wanted`.
    Fans after = current.fans;
    out.calls.clear();
    const std::vector<std::string> pieces = split(text, ';');
    if (pieces.empty()) return error = bad_value(item, text, "expected FAN=SOURCE[,SOURCE...]"), false;
    for (const std::string &piece : pieces) {
        const size_t eq = piece.find('=');
        uint32_t fan = 0;
        if (eq == std::string::npos || !parse_fan(piece.substr(0, eq), fan))
            return error = bad_value(item, piece, "expected FAN=SOURCE[,SOURCE...] with FAN 1 .. 15 or a header "
                                                 "name (\"Chassis Fan 1\")"),
                   false;
        if (fan == 0) return error = bad_value(item, piece, "the CPU Fan header (fan 0) takes no source list"), false;
        // Searched again for each piece, because the push_back below may move the vector and leave
        // an older iterator dangling.
        auto stored = after.begin();
        while (stored != after.end() && stored->first != fan) ++stored;
        const std::string list = trim(piece.substr(eq + 1));
        std::vector<uint32_t> ids;
        // "none" passes only where the list is already empty, so a profile that setting wrote with
        // "Chassis Fan 1=none" can be applied to such a header. Sources given earlier in the same
        // text count as stored.
        if (same_ignoring_case(list, "none")) {
            if (stored != after.end() && !stored->second.empty())
                return error = bad_value(item, piece, "the item cannot clear a header's sources; give one to three"), false;
            continue;  // nothing stored, nothing to send
        }
        for (const std::string &name : split(list, ',')) {
            std::string why;
            const ItemView *source = find_item(sources, name, why);
            // One bad name fails the whole text. Calls built for earlier pieces may remain in
            // `out`, so it is to be used only when parse returns true.
            if (!source) return error = bad_value(item, piece, "source \"" + name + "\" is not a temperature (" + why + ")"), false;
            ids.push_back(source->d.id);
        }
        if (ids.empty() || ids.size() > kMaxSources)
            return error = bad_value(item, piece, "a header follows one to three temperature sources"), false;
        // The buffer holds the fan number, the ids and the end marker as 32-bit words. "Chassis
        // Fan 2=CPU,MotherBoard" gives 2, two ids and 0xFFFFFFFF, 16 bytes in all.
        Request call;
        call.has_data = true;
        put32(call.data, fan);
        for (uint32_t id : ids) put32(call.data, id);
        put32(call.data, kListEnd);
        call.shown = describe(catalogue, {{fan, ids}});
        out.calls.push_back(call);
        // When a fan is named twice both calls are made in the order typed, and the later list is
        // the one expected to stand.
        if (stored != after.end()) stored->second = ids;
        else after.push_back({fan, ids});
    }
    // A new fan was added at the end, while a reading lists fans in rising order. Without the
    // sort, `wanted` could differ from the item's text though every call took effect.
    std::sort(after.begin(), after.end());
    out.wanted = describe(catalogue, after);
    return true;
}

std::string setting(const Catalogue &catalogue, const ItemView &, const Reading &r) {
    std::string t;
    for (const auto &[fan, ids] : r.fans) {
        std::string names;
        // Sources go in as names parse can resolve, or as ids where a label would not lead back to
        // the same source.
        for (uint32_t id : ids) names += (names.empty() ? "" : ",") + source_setting(catalogue, id);
        t += (t.empty() ? "" : "; ") + header_name(fan) + "=" + (names.empty() ? "none" : names);
    }
    return t;
}

std::vector<std::string> words(const Catalogue &catalogue, const ItemView &) {
    std::vector<std::string> w;
    // Starts at 1 because fan 0 takes no list. Each word pairs one header with one source; second
    // and third sources are left to the person typing.
    for (uint32_t fan = 1; fan < kHeaderCount; ++fan)
        for (const ItemView &s : sources_of(catalogue)) w.push_back(std::string(kHeaders[fan]) + "=" + s.name());
    return w;
}

}  // namespace
}  // namespace multi_source_family

// Can be exported although it is a list, because complete reads back every fan's sources and
// setting writes them in the form parse takes.
const Family kMultiSourceFamily = {
    .name = "fan multi-source switch",
    .exported = true,
    .matches = multi_source_family::matches,
    .complete = multi_source_family::complete,
    .text = multi_source_family::text,
    .brief = multi_source_family::brief,
    .json = multi_source_family::json,
    .detail = multi_source_family::detail,
    .parse = multi_source_family::parse,
    .setting = multi_source_family::setting,
    .words = multi_source_family::words,
};

}  // namespace brindlectl
