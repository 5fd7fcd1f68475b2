/*
 * Converts between what a person types or reads and the numbers, ids and bytes the rest of the
 * program uses, and compares words without regard to case. The parsers trim their input, check it
 * whole and write their output argument only on success, so a caller's value survives a false
 * return. The functions share no state and can be called in any order.
 */
#include "text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace brindlectl {

// The result is cut at 511 characters, so longer text has to be joined as strings instead.
std::string format(const char *fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

std::string lower(std::string text) {
    // tolower is undefined for negative values, which a plain char above 0x7F can have, hence the
    // cast.
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool same_ignoring_case(const std::string &a, const std::string &b) { return lower(a) == lower(b); }

bool contains_ignoring_case(const std::string &text, const std::string &piece) {
    return lower(text).find(lower(piece)) != std::string::npos;
}

bool starts_with_ignoring_case(const std::string &text, const std::string &prefix) {
    // Starting rfind at 0 tries only the front of the text instead of searching all of it.
    return lower(text).rfind(lower(prefix), 0) == 0;
}

std::string trim(const std::string &text) {
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
    return text.substr(a, b - a);
}

std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> pieces;
    size_t at = 0;
    // `at` ends up one past the size after the last piece, which stops the loop; "a, ,b" cut at
    // commas gives "a" and "b".
    while (at <= text.size()) {
        size_t end = text.find(separator, at);
        if (end == std::string::npos) end = text.size();
        const std::string piece = trim(text.substr(at, end - at));
        if (!piece.empty()) pieces.push_back(piece);
        at = end + 1;
    }
    return pieces;
}

bool strip_suffix(const std::string &text, const char *suffix, std::string &rest) {
    const std::string t = trim(text);
    const size_t n = std::strlen(suffix);
    // The length test keeps the subtraction from wrapping. Text that is only the suffix passes and
    // leaves `rest` empty.
    if (t.size() < n || lower(t.substr(t.size() - n)) != lower(suffix)) return false;
    rest = trim(t.substr(0, t.size() - n));
    return true;
}

bool parse_integer(const std::string &text, int64_t &out) {
    const std::string t = trim(text);
    if (t.empty()) return false;
    const char *s = t.c_str();
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    // strtoull would itself skip blanks and take another sign, so "- 5" and "--5" must be stopped
    // here.
    if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    // strtoull sets errno on overflow but never clears it, so an old error would otherwise look
    // like a new one.
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(s, &end, 0);
    if (errno != 0 || *end != '\0') return false;
    if (negative ? v > 0x80000000ull : v > 0xFFFFFFFFull) return false;
    out = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return true;
}

bool parse_decimal(const std::string &text, int64_t per_unit, int64_t &out) {
    std::string s = trim(text);
    bool negative = false;
    // The sign is kept apart because the whole part of "-0.5" is 0 and could not carry it.
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) negative = s[0] == '-', s.erase(0, 1);
    const size_t dot = s.find('.');
    const std::string whole = s.substr(0, dot);
    const std::string frac = dot == std::string::npos ? "" : s.substr(dot + 1);
    // Nine digits keep strtoll well inside 64 bits. ".5" is accepted, but "5." is refused below.
    if ((whole.empty() && frac.empty()) || whole.size() > 9 || frac.size() > 9) return false;
    if (dot != std::string::npos && frac.empty()) return false;
    for (char c : whole + frac)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    int64_t v = whole.empty() ? 0 : std::strtoll(whole.c_str(), nullptr, 10) * per_unit;
    int64_t place = per_unit;
    // Each digit is worth a tenth of the one before. "1.35" with 1000 per unit adds 3 * 100 and 5
    // * 10 to 1000, giving 1350; "1.3500" passes too, but "1.3505" asks for more than the unit
    // carries.
    for (char c : frac) {
        if (place < 10) {  // finer than the unit carries: only zeros
            if (c != '0') return false;
            continue;
        }
        place /= 10;
        v += (c - '0') * place;
    }
    out = negative ? -v : v;
    return true;
}

std::string thousandths_text(int64_t value, int decimals) {
    const int64_t a = value < 0 ? -value : value;
    // The sign is written by hand, since -5 / 1000 is 0 and would lose it.
    std::string t = format("%s%lld", value < 0 ? "-" : "", static_cast<long long>(a / 1000));
    if (decimals > 0) {
        const std::string frac = format("%03lld", static_cast<long long>(a % 1000));
        // Extra digits are cut, not rounded: 1999 with one decimal is "1.9".
        t += "." + frac.substr(0, static_cast<size_t>(std::min(decimals, 3)));
    }
    return t;
}

bool parse_hex_id(const std::string &text, uint32_t &id) {
    std::string t = trim(text);
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.erase(0, 2);
    // Eight digits at most, so the value always fits 32 bits.
    if (t.empty() || t.size() > 8) return false;
    for (char c : t)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    id = static_cast<uint32_t>(std::strtoul(t.c_str(), nullptr, 16));
    return true;
}

std::string id_text(uint32_t id) { return format("%08X", id); }
std::string hex_id(uint32_t id) { return "0x" + id_text(id); }

std::string hex_bytes(const std::vector<uint8_t> &data) {
    std::string out;
    for (uint8_t b : data) out += format("%02X", b);
    return out;
}

bool parse_hex_bytes(const std::string &text, std::vector<uint8_t> &out) {
    std::string s = trim(text);
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.erase(0, 2);
    std::string digits;
    for (char c : s) {
        if (c == ' ' || c == ':' || c == ',') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        digits += c;
    }
    // Digits must pair up into bytes, and no digits at all is a failure, not an empty list.
    if (digits.empty() || digits.size() % 2 != 0) return false;
    out.clear();
    for (size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    return true;
}

void put32(std::vector<uint8_t> &out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t word_at(const std::vector<uint8_t> &data, size_t index) {
    // The whole word must be there: 10 bytes hold words 0 and 1, and word 2 would need 12, so it
    // reads as 0.
    if ((index + 1) * 4 > data.size()) return 0;
    uint32_t v = 0;
    std::memcpy(&v, data.data() + index * 4, 4);
    return v;
}

namespace {

// Edits between two words: a letter added, dropped, changed, or two neighbours swapped.
size_t edit_distance(const std::string &a, const std::string &b) {
    // d[i][j] is the cost of turning the first i letters of `a` into the first j of `b`; the
    // borders are pure drops and adds.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // A swap counts as one edit, not two: "fna" and "fan" are 1 apart.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

std::string nearest(const std::string &word, const std::vector<std::string> &candidates) {
    const std::string w = lower(word);
    std::string best;
    size_t best_distance = 0;
    for (const std::string &c : candidates) {
        const size_t d = edit_distance(w, lower(c));
        // The strict comparison keeps the earlier candidate on a tie, so the order of the list
        // matters.
        if (best.empty() || d < best_distance) best = c, best_distance = d;
    }
    // A slip: a third of the word at most, and never the whole of a short one.
    const size_t allowed = std::max<size_t>(1, w.size() / 3);
    // A four-letter word may be 1 edit off and a six-letter one 2. A one-letter word gets a
    // suggestion only on an exact match, an empty word none.
    return !best.empty() && best_distance <= allowed && best_distance < w.size() ? best : std::string();
}

size_t columns(const std::string &text) {
    size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so each code point counts
    // as one column.
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace brindlectl
