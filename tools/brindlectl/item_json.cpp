// An item as JSON: the same fields for every item, then its family's value fields.
#include "family.h"

#include "groups.h"
#include "text.h"

namespace brindlectl {

// Builds the object in a fixed sequence: common fields, then the family's own, then setting,
// detail, note and descriptor. `r` must be a reading of this same item, because the status,
// write_only and settable fields depend on it.
Json item_json(const Catalogue &catalogue, const ItemView &item, const Reading &r) {
    const HostDescriptor &d = item.d;
    const Group g = group_of(d.id);
    Json j;
    j["index"] = item.index;
    j["id"] = hex_id(d.id);
    j["label"] = item.label ? Json(*item.label) : Json();
    j["family"] = item.family->name;
    j["shape"] = shape_name(item.shape);
    j["group"] = {{"number", g.number}, {"name", g.name ? Json(g.name) : Json()}};
    j["read_only"] = is_read_only(item);
    j["write_only"] = is_write_only(item, r);
    j["internal"] = is_internal(item);
    j["settable"] = is_settable(item, r);
    j["status"] = r.s.status;
    j["status_name"] = status_name(r.s.status);
    j["text"] = item.family->text(catalogue, item, r);
    const Json fields = item.family->json(catalogue, item, r);
    // The family's fields are merged into the top level, so one that shares a key with a field
    // above replaces it, and the keys assigned below replace the family's.
    for (const auto &[key, value] : fields.items()) j[key] = value;
    if (!is_read_only(item)) j["setting"] = item.family->setting(catalogue, item, r);
    j["detail"] = item.family->detail(catalogue, item);
    if (!r.note.empty()) j["note"] = r.note;
    // Texts as strings (an absent option entry as null), never as module addresses.
    Json options = Json::array();
    for (const auto &o : item.options) options.push_back(o ? Json(*o) : Json());
    // `options` is null when the descriptor has no options pointer, but an empty array when it has
    // one and its count is 0.
    j["descriptor"] = {{"id", d.id},
                       {"label", j["label"]},
                       {"flags", d.flags},
                       {"defaultValue", d.defaultValue},
                       {"minimum", d.minimum},
                       {"step", d.step},
                       {"count", d.count},
                       {"options", d.options ? options : Json()},
                       {"lowLimit", d.lowLimit},
                       {"highLimit", d.highLimit}};
    return j;
}

}  // namespace brindlectl
