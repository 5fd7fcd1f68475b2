// The text handling all of brindlectl shares: formatting, case folding, the
// number forms a person types, hex bytes, little-endian words, near-miss suggestions
// and terminal columns. Nothing here prints.
#ifndef BRINDLECTL_TEXT_H
#define BRINDLECTL_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brindlectl {

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

std::string lower(std::string text);                          // ASCII letters only
bool same_ignoring_case(const std::string &a, const std::string &b);
bool contains_ignoring_case(const std::string &text, const std::string &piece);
bool starts_with_ignoring_case(const std::string &text, const std::string &prefix);
std::string trim(const std::string &text);                    // blanks at both ends
// `text` cut at every `separator`, each piece trimmed; empty pieces dropped.
std::vector<std::string> split(const std::string &text, char separator);
// `text` ends with `suffix` (ignoring case): true, and `rest` is what comes before it,
// trimmed.
bool strip_suffix(const std::string &text, const char *suffix, std::string &rest);

// A whole number: decimal or 0x hex, with an optional sign; it must fit 32 bits
// (-2^31 .. 2^32 - 1).
bool parse_integer(const std::string &text, int64_t &out);
// A decimal number ("1.35", "-50", "+0.5") times `per_unit` ("1.35" with 1000 is
// 1350). False when it is not one, or it has more decimals than `per_unit` carries.
bool parse_decimal(const std::string &text, int64_t per_unit, int64_t &out);
// A number in thousandths as text: 1350 -> "1.350" (`decimals` of them), -5 -> "-0.005".
std::string thousandths_text(int64_t value, int decimals = 3);

// An item id: 1 to 8 hex digits, with or without 0x.
bool parse_hex_id(const std::string &text, uint32_t &id);
std::string id_text(uint32_t id);  // "0302001B"
std::string hex_id(uint32_t id);   // "0x0302001B"

std::string hex_bytes(const std::vector<uint8_t> &data);  // "0102FF"
// "0102FF", "0x0102ff", "01 02 FF", "01:02:ff" -> bytes; false on anything else.
bool parse_hex_bytes(const std::string &text, std::vector<uint8_t> &out);

void put32(std::vector<uint8_t> &out, uint32_t value);     // little-endian
uint32_t word_at(const std::vector<uint8_t> &data, size_t index);  // word `index`, 0 past the end

// The candidate nearest to `word` (ignoring case) when it is close enough to be a slip
// of the keyboard; empty otherwise.
std::string nearest(const std::string &word, const std::vector<std::string> &candidates);

// Terminal columns of UTF-8 text (a degree sign is two bytes and one column).
size_t columns(const std::string &text);

}  // namespace brindlectl

#endif
