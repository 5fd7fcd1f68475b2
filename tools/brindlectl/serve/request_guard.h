// What every request must show before the server does anything for it: the session's
// token (the URL printed at start carries it; the page's cookie after the first load),
// a Host that is this server itself (a DNS name pointing elsewhere is refused, so no
// rebinding), and no Origin but the server's own (no cross-site writes). The bounds on
// bodies are here too.
#ifndef BRINDLECTL_SERVE_REQUEST_GUARD_H
#define BRINDLECTL_SERVE_REQUEST_GUARD_H

#include <cstddef>
#include <string>
#include <vector>

namespace serve {

// A capsule (4 KiB header and a 16 MiB image) is the largest body the server takes;
// every other body is at most this.
constexpr size_t kBodyBytes = 64 * 1024;

struct Admission {
    int status = 200;     // 200 admitted; 401 no or wrong token; 403 foreign Host or Origin
    std::string reason;   // for the refusal's body
    bool token_in_query = false;  // the token came in the URL (the first page load)
};

class RequestGuard {
public:
    // `listen` the address the server is bound to, `port` its port.
    RequestGuard(const std::string &listen, int port, std::string token);

    const std::string &token() const { return token_; }
    // The cookie that carries the token (its name holds the port: cookies are per host).
    std::string cookie_name() const;
    std::string set_cookie() const;

    // `host` and `origin` as sent ("" when absent), `cookie` the Cookie header,
    // `header_token` X-Brindle-Token, `query_token` the URL's token parameter.
    Admission admit(const std::string &host, const std::string &origin, const std::string &cookie,
                    const std::string &header_token, const std::string &query_token) const;

    // A fresh random token (128 bits, hex).
    static std::string NewToken();

private:
    bool own_host(const std::string &host) const;

    std::string listen_;
    int port_;
    std::string token_;
    std::vector<std::string> hosts_;  // "127.0.0.1:8080", "localhost:8080", ...
};

}  // namespace serve

#endif
