// What is the same for every family: the raw forms (#N, --raw, --data), the refusal of
// read-only items before anything is sent, and a reading with another value word.
#include "family.h"

#include "family_common.h"
#include "groups.h"
#include "text.h"

namespace brindlectl {

namespace {

// Words the refusal only; is_read_only decides whether there is one. The last return is the
// fallback for whatever the earlier tests do not name.
std::string read_only_reason(const ItemView &item) {
    if (is_group_header(item.d.id)) return "a group header";
    if (item.shape == Shape::Reading) return "a reading";
    if ((item.d.flags & kItemFlagMonitored) != 0) return "a monitored value";
    return "a constant";
}

}  // namespace

std::string value_text(const Catalogue &catalogue, const ItemView &item, const Reading &r) {
    return item.family->text(catalogue, item, r);
}

// Status and note are reset so that a failure of the original reading does not colour the text of
// the new value. Everything else, the data bytes included, is kept from `r`.
Reading with_value(const Reading &r, uint32_t value) {
    Reading out = r;
    out.s.value = value;
    out.s.status = kStatusOk;
    out.note.clear();
    return out;
}

// The read-only test comes first, so the raw forms cannot get past it.
bool parse_value(const Catalogue &catalogue, const ItemView &item, const Reading &current,
                 const std::string &text, bool raw, Change &out, std::string &error) {
    if (is_read_only(item)) {
        error = "\"" + item.name() + "\" (" + id_text(item.d.id) + ") is read-only (" +
                read_only_reason(item) + "); nothing was sent";
        return false;
    }
    std::string t = trim(text);
    // "#70" turns into the raw number 70. Without the mark or `raw`, the family's parser gets the
    // text as typed, not the trimmed copy.
    if (!raw && !t.empty() && t[0] == '#') raw = true, t.erase(0, 1);
    if (!raw) return item.family->parse(catalogue, item, current, text, out, error);
    if (item.shape == Shape::List)
        return error = bad_value(item, text, "a list item takes its raw bytes with --data HEX"), false;
    int64_t n = 0;
    if (!parse_integer(t, n) || n < 0)
        return error = bad_value(item, text, "a raw value word is a whole number from 0 (#70)"), false;
    // With a count of 8, 7 passes and 8 is refused. A count of 0 gives no range to test against.
    if (item.d.count != 0 && n >= item.d.count)
        return error = bad_value(item, text, format("out of range (positions 0 .. %u)", item.d.count - 1)), false;
    return single_call(catalogue, item, current, static_cast<uint32_t>(n), out);
}

// Replaces any calls already in `out` with a single one. The empty `wanted` makes apply_change
// leave the reading unchecked instead of reporting a difference.
bool data_change(const ItemView &item, const std::vector<uint8_t> &data, Change &out, std::string &error) {
    if (is_read_only(item)) {
        error = "\"" + item.name() + "\" (" + id_text(item.d.id) + ") is read-only (" +
                read_only_reason(item) + "); nothing was sent";
        return false;
    }
    if (item.shape != Shape::List)
        return error = "--data is for list items; \"" + item.name() + "\" takes a value", false;
    Request call;
    call.has_data = true;
    call.data = data;
    call.shown = "bytes " + hex_bytes(data);
    out.calls = {call};
    out.wanted.clear();  // raw bytes: the reading cannot be foretold
    return true;
}

}  // namespace brindlectl
