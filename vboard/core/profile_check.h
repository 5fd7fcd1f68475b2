// Checking a board profile's overrides against the default profile before they are
// merged: every key must be one the default profile has at that place, and every value
// of the type the default holds there. Errors name the key path and what was expected,
// for example: board profile: "acpi" must be an object, not a number.
//
// What the defaults show by themselves:
// - a default true/false wants true or false; a default string wants a string;
// - a default number, or a string holding one ("0x1F", "31"), wants either form;
// - a default null takes any value (an optional setting);
// - a default array wants an array (or null, which takes the list away), whose
//   elements are checked against its first
//   element (an empty default array takes any elements);
// - a default object wants an object with known keys only, except that an object is
//   a free map (any key; an entry can be removed with null) when it is empty, when all
//   its keys are numbers or PCI functions ("0x50", "00:1f.4"), or when it holds two or
//   more objects with the same keys (the variable store's variables). A new entry of a
//   map is checked against its first entry.
// Where the defaults cannot show a shape (an optional key they leave out, what an empty
// map or array holds), the section's owner declares it with VBOARD_PROFILE_SHAPE.
#ifndef VBOARD_PROFILE_CHECK_H
#define VBOARD_PROFILE_CHECK_H

#include <nlohmann/json.hpp>

namespace vboard {

// `path` is dotted; "*" stands for every entry of a map (including new ones) and "[]"
// for every element of an array. `sample` is a value of the wanted shape, written as a
// default would be: for example ("variables.store.*.attributes", 7) or
// ("global_lock.holds[]", {"from": 0, "until": null}). A map path ending in "*" with a
// number-like sample key ("msr.*", with sample 0 and `numeric_keys`) also wants its
// keys to be numbers.
void add_profile_shape(const char *path, nlohmann::json sample, bool numeric_keys = false);
#define VBOARD_PROFILE_SHAPE(ident, ...)                                                 \
    static const bool ident##_shape_registered =                                         \
        (::vboard::add_profile_shape(__VA_ARGS__), true)

// Throws std::runtime_error("board profile: ...") for the first override that does not
// fit `defaults` (with the declared shapes applied).
void check_profile(const nlohmann::json &overrides, const nlohmann::json &defaults);

// A number the board takes from its profile as a length, count, offset or size: the
// value at `path` (dotted, as in the refusals above), at most `limit`, which is what
// `holder` can take. Throws std::runtime_error("board profile: \"flash.layout.bsa_length\"
// is 0xFFFFFFFF, more than the 0x3FBF8 bytes FV_US_MAIN holds behind the record's
// header") before the value is used.
uint64_t profile_number(const nlohmann::json &value, const std::string &path, uint64_t limit,
                        const std::string &holder);

}  // namespace vboard

#endif
