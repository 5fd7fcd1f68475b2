// Board profile checking: the default profile (with the declared shapes) turned into a
// tree of expected shapes, and the overrides walked against it.
#include "vboard/core/profile_check.h"

#include "vboard/board.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vboard {

using Json = nlohmann::json;

namespace {

// The default kind Any accepts every value, and a missing element puts no limit on what an array
// or a map's new entry holds. An Object refuses a key outside fields, while a Map falls back to
// element for it.
struct Shape {
    enum Kind { Any, Bool, Number, String, Array, Object, Map } kind = Any;
    std::map<std::string, std::shared_ptr<Shape>> fields;  // Object members, Map's known entries
    std::shared_ptr<Shape> element;                         // Array element, Map's new entries
    bool numeric_keys = false;                              // Map: keys must be numbers
};
using ShapePtr = std::shared_ptr<Shape>;

// One registered shape, kept as given until check_profile splits its path and turns its sample
// into a Shape.
struct Declared {
    std::string path;
    Json sample;
    bool numeric_keys;
};

// The list is a function-local static because registrations run while other translation units
// initialise their statics. It is built on first use, whichever of them comes first.
std::vector<Declared> &declared() {
    static std::vector<Declared> list;
    return list;
}

// What the board's readers take as a number (see to_u64): "0x1F", "31".
bool number_text(const std::string &s) {
    // Without this test an empty string would pass: strtoull would stop at once, on the
    // terminating zero.
    if (s.empty()) return false;
    char *end = nullptr;
    // Base 0 lets the prefix choose the base, and the whole text must be consumed. "0x1F" is read
    // to its end, but "08" is octal, stops at the 8 and so counts as an ordinary string.
    std::strtoull(s.c_str(), &end, 0);
    return *end == '\0' && s[0] != ' ' && s[0] != '+';
}

// Register offsets, MSR indices, byte offsets and PCI functions ("00:1f.4").
bool numeric_key(const std::string &k) {
    // The leading digit keeps words made of hex letters out: "cafe" is a name, "0xcafe" a number.
    if (k.empty() || !(k[0] >= '0' && k[0] <= '9')) return false;
    for (char c : k)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != 'x' && c != 'X' && c != ':' &&
            c != '.')
            return false;
    return true;
}

ShapePtr shape_of(const Json &d);

bool same_keys(const Json &a, const Json &b) {
    // Keys within an object are unique, so equal sizes and one-way containment prove the two sets
    // equal.
    if (a.size() != b.size()) return false;
    for (const auto &[k, v] : a.items())
        if (!b.contains(k)) return false;
    return true;
}

ShapePtr map_shape(const Json &d, bool numeric) {
    auto s = std::make_shared<Shape>();
    s->kind = Shape::Map;
    s->numeric_keys = numeric;
    for (const auto &[k, v] : d.items()) s->fields[k] = shape_of(v);
    // The first entry is the first in key order, since Json objects are sorted. Its shape is built
    // a second time here, so element and the known entry are separate trees and a declaration has
    // to be applied to both.
    if (!d.empty()) s->element = shape_of(d.begin().value());
    return s;
}

ShapePtr shape_of(const Json &d) {
    auto s = std::make_shared<Shape>();
    // The untouched Shape is of kind Any, which makes a null default an optional setting.
    if (d.is_null()) return s;
    if (d.is_boolean()) {
        s->kind = Shape::Bool;
    } else if (d.is_number() || (d.is_string() && number_text(d.get<std::string>()))) {
        s->kind = Shape::Number;
    } else if (d.is_string()) {
        s->kind = Shape::String;
    } else if (d.is_array()) {
        s->kind = Shape::Array;
        if (!d.empty()) s->element = shape_of(d.front());
    } else if (d.is_object()) {
        // An empty object gives a map without an element, so any key with any value fits until a
        // declaration says more.
        if (d.empty()) return map_shape(d, false);
        bool numeric = true;
        for (const auto &[k, v] : d.items()) numeric = numeric && numeric_key(k);
        if (numeric) return map_shape(d, true);
        // One nested object cannot be told from an ordinary section, so two are needed. {"a":
        // {"x": 1}, "b": {"x": 2}} becomes a map, while {"a": {"x": 1}} stays an object whose only
        // key is "a".
        bool records = d.size() >= 2;
        const Json &first = d.begin().value();
        for (const auto &[k, v] : d.items())
            records = records && v.is_object() && !v.empty() && same_keys(v, first);
        if (records) return map_shape(d, false);
        s->kind = Shape::Object;
        for (const auto &[k, v] : d.items()) s->fields[k] = shape_of(v);
    }
    return s;
}

// Cuts a declared path into the steps apply() takes: "memory.unmappable[]" gives "memory",
// "unmappable", "[]". Each trailing "[]" becomes a step of its own, and empty segments are
// dropped.
std::vector<std::string> split_path(const std::string &path) {
    std::vector<std::string> segs;
    size_t at = 0;
    while (at <= path.size()) {
        size_t dot = path.find('.', at);
        if (dot == std::string::npos) dot = path.size();
        std::string seg = path.substr(at, dot - at);
        std::vector<std::string> tail;
        while (seg.size() >= 2 && seg.compare(seg.size() - 2, 2, "[]") == 0) {
            tail.push_back("[]");
            seg.erase(seg.size() - 2);
        }
        if (!seg.empty()) segs.push_back(seg);
        segs.insert(segs.end(), tail.begin(), tail.end());
        at = dot + 1;
    }
    return segs;
}

// Walks one declared path down the tree, creating what the defaults lack, and puts the sample's
// shape at its end. The node is taken by reference so that a null pointer in its parent can be
// filled.
void apply(ShapePtr &node, const std::vector<std::string> &segs, size_t i, const Declared &d) {
    if (i == segs.size()) {
        // The whole subtree is replaced, so a declaration for a parent path discards what was
        // applied below it earlier.
        node = shape_of(d.sample);
        return;
    }
    if (!node) node = std::make_shared<Shape>();
    const std::string &seg = segs[i];
    if (seg == "[]") {
        node->kind = Shape::Array;
        apply(node->element, segs, i + 1, d);
    } else if (seg == "*") {
        if (node->kind != Shape::Map) {  // declared a map where the defaults show none
            // Only the kind changes: the fields found in the defaults stay, and are still checked
            // by their own shapes.
            node->kind = Shape::Map;
        }
        // The flag belongs to the map of the last "*", not to maps passed on the way. A map
        // already found to have numeric keys keeps that rule.
        if (i + 1 == segs.size()) node->numeric_keys = d.numeric_keys || node->numeric_keys;
        // Known entries and the shape for new ones are separate trees, so both get the
        // declaration. For "msr.*" over an empty default there are no known entries, and only
        // element becomes a number.
        for (auto &[k, entry] : node->fields) apply(entry, segs, i + 1, d);
        apply(node->element, segs, i + 1, d);
    } else {
        // A map stays a map here: naming one of its keys adds a known entry without closing it to
        // others.
        if (node->kind != Shape::Object && node->kind != Shape::Map) node->kind = Shape::Object;
        apply(node->fields[seg], segs, i + 1, d);
    }
}

std::string wanted(Shape::Kind k) {
    switch (k) {
    case Shape::Bool: return "true or false";
    case Shape::Number: return "a number";
    case Shape::String: return "a string";
    case Shape::Array: return "an array";
    case Shape::Object:
    case Shape::Map: return "an object";
    case Shape::Any: break;
    }
    return "any value";
}

std::string found(const Json &v) {
    if (v.is_null()) return "null";
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    if (v.is_number()) return "a number";
    // The text is shown because a string may be refused for its content: "0x1G" where a number is
    // wanted.
    if (v.is_string()) return "the string " + v.dump();
    if (v.is_array()) return "an array";
    return "an object";
}

[[noreturn]] void refuse(const std::string &what) {
    throw std::runtime_error("board profile: " + what);
}

std::string quoted(const std::string &path) { return "\"" + path + "\""; }

std::string join(const std::string &path, const std::string &key) {
    return path.empty() ? key : path + "." + key;
}

// Inside an array a null is a value the board reads (for example "until": null, never),
// not a merge-patch removal, so it passes wherever a value is optional.
void check(const Json &o, const Shape &s, const std::string &path, bool in_array = false) {
    // Walks override and shape together and throws at the first misfit. in_array is passed down,
    // so everything below an array element follows the array rule for null.
    if (s.kind == Shape::Any || (in_array && o.is_null())) return;
    if (s.kind == Shape::Array && o.is_null()) return;  // the list taken away
    bool fits = false;
    switch (s.kind) {
    case Shape::Bool: fits = o.is_boolean(); break;
    case Shape::Number:
        fits = o.is_number() || (o.is_string() && number_text(o.get<std::string>()));
        break;
    case Shape::String: fits = o.is_string(); break;
    case Shape::Array: fits = o.is_array(); break;
    case Shape::Object:
    case Shape::Map: fits = o.is_object(); break;
    case Shape::Any: break;
    }
    if (!fits) {
        if (path.empty()) refuse("the file must hold a JSON object, not " + found(o));
        refuse(quoted(path) + " must be " + wanted(s.kind) + ", not " + found(o));
    }

    if (s.kind == Shape::Array) {
        if (!s.element) return;
        for (size_t i = 0; i < o.size(); ++i)
            check(o[i], *s.element, path + "[" + std::to_string(i) + "]", true);
    } else if (s.kind == Shape::Object) {
        for (const auto &[k, v] : o.items()) {
            auto f = s.fields.find(k);
            if (f == s.fields.end()) {
                std::string keys;
                for (const auto &[name, shape] : s.fields) keys += (keys.empty() ? "" : ", ") + name;
                refuse("unknown key " + quoted(join(path, k)) + " (expected one of: " + keys + ")");
            }
            // Tested before the recursive call so that the message speaks of a removal rather than
            // of a wrong type.
            if (v.is_null() && !in_array && f->second->kind != Shape::Any &&
                f->second->kind != Shape::Array)  // a list may be taken away whole
                refuse(quoted(join(path, k)) + " cannot be removed (it must be " +
                       wanted(f->second->kind) + ")");
            check(v, *f->second, join(path, k), in_array);
        }
    } else if (s.kind == Shape::Map) {
        for (const auto &[k, v] : o.items()) {
            // The key is tested before the null, so even a removal must use a numeric key.
            if (s.numeric_keys && !numeric_key(k))
                refuse("key " + quoted(join(path, k)) + " must be a number (like \"0x1F\")");
            if (v.is_null()) continue;  // removes the entry
            auto f = s.fields.find(k);
            // A known entry is held to its own shape, a new one to element; with neither, any
            // value passes.
            const Shape *entry = f != s.fields.end() ? f->second.get() : s.element.get();
            if (entry) check(v, *entry, join(path, k), in_array);
        }
    }
}

}  // namespace

void add_profile_shape(const char *path, Json sample, bool numeric_keys) {
    declared().push_back({path, std::move(sample), numeric_keys});
}

void check_profile(const Json &overrides, const Json &defaults) {
    ShapePtr root = shape_of(defaults);
    // shape_of would make a map of empty defaults or of sections with equal keys, and a map would
    // let unknown section names through.
    root->kind = Shape::Object;  // the sections are fixed, whatever their names look like
    for (const Declared &d : declared()) apply(root, split_path(d.path), 0, d);
    check(overrides, *root, "");
}

// Converts first, then tests the sign, then the limit. The limit itself is allowed: with 0x10, the
// value 0x10 passes and 0x11 is refused.
uint64_t profile_number(const Json &value, const std::string &path, uint64_t limit,
                        const std::string &holder) {
    uint64_t number = 0;
    try {
        number = to_u64(value);
    } catch (const std::runtime_error &) {
        refuse(quoted(path) + " must be a number, not " + found(value));
    }
    // A negative number reads as a huge one: it is refused with the rest.
    if (value.is_number_integer() && !value.is_number_unsigned() && value.get<int64_t>() < 0)
        refuse(quoted(path) + " is " + value.dump() + ", not a length, count, offset or size");
    if (number > limit)
        refuse(quoted(path) + " is " + hex(number) + ", more than the " + hex(limit) + " " + holder);
    return number;
}

// The core devices' maps, which the defaults leave empty.
VBOARD_PROFILE_SHAPE(msr, "msr.*", 0, true);
// Each element must be an array of numbers. Only the sample's first item gives the shape, so the
// number of items is not checked.
VBOARD_PROFILE_SHAPE(unmappable, "memory.unmappable[]", Json::array({0, 0}));

}  // namespace vboard
