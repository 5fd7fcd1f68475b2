/*
 * Decodes registered items into ItemViews, exchanges values with them through the registry's get
 * and set calls, and finds an item by what a person types. describe_all builds the catalogue from
 * the descriptors; read_item and write_item then reach an item by its index, and the predicates at
 * the end judge it from its descriptor and a reading. Records are copied to and from plain word
 * arrays around each call, and list data travels in a buffer that lives no longer than the
 * function making the call.
 */
#include "item_view.h"

#include <cstring>

#include "family.h"
#include "groups.h"
#include "text.h"

namespace brindlectl {

namespace {

// Labels and option texts live in the module's constant data; a sane label is short,
// so a missing terminator cannot run us through its memory.
constexpr size_t kMaxText = 256;
// The buffer handed to list items; the largest list the catalogue exchanges is 88 bytes.
constexpr uint32_t kListBuffer = 4096;
// A choice list is short; a count beyond this is a broken descriptor.
constexpr uint32_t kMaxOptions = 256;
// Candidates named in an "ambiguous" error.
constexpr size_t kMaxCandidates = 12;

std::optional<std::string> module_text(uint32_t address) {
    if (address == 0) return std::nullopt;
    const char *p = reinterpret_cast<const char *>(static_cast<uintptr_t>(address));
    return std::string(p, strnlen(p, kMaxText));
}

// The order decides. The id's kind comes first; then a nonzero limit makes a Reading even if
// options or a range are present; options win over a range. For example, count 5 with step 1 and
// no options or limits is a Range, and the same with step 0 is Raw.
Shape shape_of(const HostDescriptor &d) {
    if (id_kind(d.id) == kKindList) return Shape::List;
    if (d.lowLimit != 0 || d.highLimit != 0) return Shape::Reading;
    if (d.options != 0 && d.count != 0) return Shape::Choice;
    if (d.count != 0 && d.step != 0) return Shape::Range;
    return Shape::Raw;
}

ItemView describe(const tools::ItemRegistry &registry, size_t index) {
    ItemView item;
    item.index = index;
    uint32_t words[10] = {};
    registry.info(index, words);
    std::memcpy(&item.d, words, sizeof item.d);
    item.label = module_text(item.d.label);
    if (item.d.options != 0 && item.d.count != 0) {
        const uint32_t *entries =
            reinterpret_cast<const uint32_t *>(static_cast<uintptr_t>(item.d.options));
        // Entries past 256 are dropped, so `options` can be shorter than d.count; check a position
        // against options.size() before indexing.
        const uint32_t n = item.d.count < kMaxOptions ? item.d.count : kMaxOptions;
        for (uint32_t i = 0; i < n; ++i) item.options.push_back(module_text(entries[i]));
    }
    item.shape = shape_of(item.d);
    // Chosen last, so that family_for is handed the item with its label, options and shape already
    // filled in.
    item.family = &family_for(item);
    return item;
}

std::string candidates_text(const std::vector<const ItemView *> &found) {
    std::string t;
    for (size_t i = 0; i < found.size() && i < kMaxCandidates; ++i)
        t += (i ? ", " : "") + id_text(found[i]->d.id) + " \"" + found[i]->name() + "\"" +
             (is_read_only(*found[i]) ? " (read-only)" : "");
    if (found.size() > kMaxCandidates) t += format(" and %u more", unsigned(found.size() - kMaxCandidates));
    return t;
}

}  // namespace

std::string ItemView::name() const { return label ? *label : id_text(d.id); }

const ItemView *Catalogue::by_id(uint32_t id) const {
    for (const ItemView &item : items)
        if (item.d.id == id) return &item;
    return nullptr;
}

Catalogue describe_all(const tools::ItemRegistry &registry, uint32_t base_clock_khz) {
    Catalogue c;
    c.base_clock_khz = base_clock_khz;
    for (size_t i = 0; i < registry.size(); ++i) c.items.push_back(describe(registry, i));
    return c;
}

Reading read_item(const tools::ItemRegistry &registry, const ItemView &item) {
    Reading r;
    // The item stores its list through the address put in r.s.data, so the buffer must outlive the
    // get call. Other shapes send length and data as 0.
    std::vector<uint8_t> buffer;
    if (item.shape == Shape::List) {
        buffer.assign(kListBuffer, 0);
        r.s.length = kListBuffer;
        r.s.data = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer.data()));
    }
    uint32_t words[8];
    std::memcpy(words, &r.s, sizeof words);
    registry.get(item.index, words);
    std::memcpy(&r.s, words, sizeof r.s);
    if (item.shape == Shape::List) {
        uint32_t n = r.s.length;
        // The reported length is not used as it stands: 5000 leaves a note and is cut to 4096,
        // since copying 5000 bytes would run past the buffer.
        if (n > kListBuffer) {
            r.note = format("the item reported %u bytes in a %u-byte buffer", n, kListBuffer);
            n = kListBuffer;
        }
        r.data.assign(buffer.begin(), buffer.begin() + n);
        r.s.data = 0;  // the buffer is gone; no address leaves this function
    }
    item.family->complete(registry, item, r);
    return r;
}

HostStatus write_item(const tools::ItemRegistry &registry, const ItemView &item, uint32_t value,
                      uint32_t operation, const std::vector<uint8_t> *data) {
    HostStatus s{};
    s.value = value;
    s.operation = operation;
    std::vector<uint8_t> buffer;
    if (data) {
        // A private copy, because the item is given a plain address: whatever it stores there
        // doesn't reach the caller's bytes. The length it returns stays in the record.
        buffer = *data;
        s.length = static_cast<uint32_t>(buffer.size());
        s.data = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer.data()));
    }
    uint32_t words[8];
    std::memcpy(words, &s, sizeof words);
    registry.set(item.index, words);
    std::memcpy(&s, words, sizeof s);
    s.data = 0;
    return s;
}

// The first step that matches anything decides, even when its matches are ambiguous and the result
// is null; later steps don't count then. So a label that looks like a hex id wins over the item
// with that id. The pointer returned, and those put in `also`, point into `items`, which must
// outlive them.
const ItemView *find_item(const std::vector<ItemView> &items, const std::string &text,
                          std::string &error, std::vector<const ItemView *> *also) {
    error.clear();
    if (also) also->clear();
    auto matching = [&](auto match) {
        std::vector<const ItemView *> found;
        for (const ItemView &item : items)
            if (match(item)) found.push_back(&item);
        return found;
    };
    // A label shared by a setting and readings (two "DRAM Voltage"s) names the setting.
    auto pick = [&](const std::vector<const ItemView *> &found, const char *how) -> const ItemView * {
        if (found.size() == 1) return found[0];
        const ItemView *writable = nullptr;
        size_t writable_count = 0;
        for (const ItemView *f : found)
            if (!is_read_only(*f)) writable = f, ++writable_count;
        // One setting and two readings with the same label give the setting, and the readings go
        // to `also`. Two settings, or readings alone, leave no clear choice and are an error.
        if (writable_count == 1) {
            if (also)
                for (const ItemView *f : found)
                    if (f != writable) also->push_back(f);
            return writable;
        }
        error = format("item \"%s\" is ambiguous: %s %u items: ", text.c_str(), how,
                       unsigned(found.size())) +
                candidates_text(found) + "; give its id";
        return nullptr;
    };

    uint32_t id = 0;
    for (const auto &found :
         {matching([&](const ItemView &i) { return i.label && *i.label == text; }),
          parse_hex_id(text, id) ? matching([&](const ItemView &i) { return i.d.id == id; })
                                 : std::vector<const ItemView *>{},
          matching([&](const ItemView &i) { return i.label && same_ignoring_case(*i.label, text); })}) {
        if (!found.empty()) return pick(found, "it is the label of");
    }
    // Here a setting gets no preference over readings, unlike in pick: two labels containing the
    // text are an error. Empty text is excluded because it would be part of every label.
    const auto piece = matching([&](const ItemView &i) {
        return !text.empty() && i.label && contains_ignoring_case(*i.label, text);
    });
    if (piece.size() == 1) return piece[0];
    if (!piece.empty()) {
        error = format("item \"%s\" is ambiguous: it is part of %u labels: ", text.c_str(),
                       unsigned(piece.size())) +
                candidates_text(piece) + "; give the whole label or the id";
        return nullptr;
    }
    std::vector<std::string> labels;
    for (const ItemView &i : items)
        if (i.label) labels.push_back(*i.label);
    const std::string near = nearest(text, labels);
    error = "unknown item \"" + text + "\"" + (near.empty() ? "" : " (did you mean \"" + near + "\"?)");
    return nullptr;
}

// Ignores the at-default bit: 0x21 becomes 1 and is OK, while 0x20 alone becomes 0, which is the
// failed code.
bool status_ok(uint32_t status) { return (status & ~kStatusAtDefault) == kStatusOk; }

std::string status_name(uint32_t status) {
    switch (status) {
    case kStatusOk: return "OK";
    case kStatusOk | kStatusAtDefault: return "OK|DEFAULT";
    case kStatusUnsupported: return "UNSUPPORTED";
    case kStatusFailed: return "FAILED";
    case kStatusNotSet: return "NOT_SET";
    default: return "UNKNOWN";
    }
}

std::string status_text(uint32_t status) { return format("0x%02X ", status) + status_name(status); }

std::string shape_name(Shape shape) {
    switch (shape) {
    case Shape::Choice: return "choice";
    case Shape::Range: return "range";
    case Shape::Reading: return "reading";
    case Shape::List: return "list";
    case Shape::Raw: break;
    }
    return "raw";
}

// The mask drops the group byte, so 0x030600A0 and 0x040600A0 both count as headers.
bool is_group_header(uint32_t id) { return (id & 0x00FFFFFF) == 0x000600A0; }

bool is_read_only(const ItemView &item) {
    const HostDescriptor &d = item.d;
    if (is_group_header(d.id) || (d.flags & kItemFlagMonitored) != 0) return true;
    if (group_of(d.id).number == 0x00) return true;
    // A raw value without a range is still a setting (the power-management switches
    // take the raw bytes of their variable fields).
    return item.shape == Shape::Reading;
}

bool is_write_only(const ItemView &item, const Reading &r) {
    return !is_read_only(item) && r.s.status == kStatusUnsupported;
}

bool is_internal(const ItemView &item) { return (item.d.flags & ITEM_FLAG_INTERNAL) != 0; }

// An item at its default still qualifies, as status_ok accepts 0x21; a write-only item does not,
// since its get answers unsupported.
bool is_settable(const ItemView &item, const Reading &r) {
    return !is_read_only(item) && !is_internal(item) && status_ok(r.s.status) && item.family->exported;
}

}  // namespace brindlectl
