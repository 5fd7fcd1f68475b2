/*
 * Decides whether a request is admitted, from its headers and the token in its URL. The
 * constructor fixes the Host values that count as this server; admit then checks Host, Origin and
 * token in that order, and the first failure sets the status and the reason. No method changes a
 * guard once it is built, so handler threads can share one without a lock.
 */
#include "request_guard.h"

#include <cctype>
#include <cstdio>
#include <random>

namespace serve {

namespace {

// Differences are gathered over the whole length before answering, so the time taken does not show
// how many leading characters matched; only unequal lengths return early.
bool equal_in_constant_time(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// An address written as numbers ("192.0.2.7", "[fe80::1]"): no name a resolver could
// point somewhere else.
bool is_address_literal(const std::string &host) {
    if (host.empty()) return false;
    if (host.front() == '[') return host.back() == ']';
    for (char c : host)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
    return true;
}

bool is_any_address(const std::string &listen) { return listen == "0.0.0.0" || listen == "::" || listen == "[::]"; }

std::string bracketed(const std::string &address) {
    return address.find(':') != std::string::npos && address.front() != '[' ? "[" + address + "]" : address;
}

}  // namespace

RequestGuard::RequestGuard(const std::string &listen, int port, std::string token)
    : listen_(listen), port_(port), token_(std::move(token)) {
    const std::string p = ":" + std::to_string(port);
    hosts_ = {lower(bracketed(listen)) + p, "127.0.0.1" + p, "localhost" + p, "[::1]" + p};
}

std::string RequestGuard::cookie_name() const { return "brindle_token_" + std::to_string(port_); }

std::string RequestGuard::set_cookie() const {
    return cookie_name() + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

bool RequestGuard::own_host(const std::string &host_in) const {
    const std::string host = lower(host_in);
    for (const std::string &h : hosts_)
        if (host == h) return true;
    // Bound to every address: any address of this machine, written as numbers.
    const std::string p = ":" + std::to_string(port_);
    if (is_any_address(listen_) && host.size() > p.size() && host.compare(host.size() - p.size(), p.size(), p) == 0)
        return is_address_literal(host.substr(0, host.size() - p.size()));
    return false;
}

Admission RequestGuard::admit(const std::string &host, const std::string &origin, const std::string &cookie,
                              const std::string &header_token, const std::string &query_token) const {
    Admission a;
    if (!own_host(host)) {
        a.status = 403;
        a.reason = "Host \"" + host + "\" is not this server";
        return a;
    }
    if (!origin.empty() && !(lower(origin).rfind("http://", 0) == 0 && own_host(origin.substr(7)))) {
        a.status = 403;
        a.reason = "Origin \"" + origin + "\" is not this server";
        return a;
    }
    std::string from_cookie;
    const std::string name = cookie_name() + "=";
    for (size_t at = 0; at < cookie.size();) {
        size_t end = cookie.find(';', at);
        if (end == std::string::npos) end = cookie.size();
        size_t start = cookie.find_first_not_of(' ', at);
        // The "=" is part of the comparison, so on port 80 the cookie "brindle_token_8080" is not
        // taken for "brindle_token_80".
        if (start != std::string::npos && start < end && cookie.compare(start, name.size(), name) == 0)
            from_cookie = cookie.substr(start + name.size(), end - start - name.size());
        at = end + 1;
    }
    // A wrong token does not end the search. The URL comes last, so token_in_query is set only
    // when neither header nor cookie matched.
    for (const std::string *t : {&header_token, static_cast<const std::string *>(&from_cookie), &query_token})
        if (!t->empty() && equal_in_constant_time(*t, token_)) {
            a.token_in_query = t == &query_token;
            return a;
        }
    a.status = 401;
    a.reason = header_token.empty() && from_cookie.empty() && query_token.empty()
                   ? "no token: open the address brindlectl serve printed"
                   : "wrong token: open the address brindlectl serve printed";
    return a;
}

std::string RequestGuard::NewToken() {
    std::random_device device;  // the kernel's random source
    std::string token;
    // Four 32-bit draws, each padded to eight hex digits, give 32 characters.
    for (int i = 0; i < 4; ++i) {
        char buf[12];
        std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(device()));
        token += buf;
    }
    return token;
}

}  // namespace serve
