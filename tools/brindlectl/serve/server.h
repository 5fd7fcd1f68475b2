// The web host: the JSON API, the server-sent-event streams and the page, over one
// board behind one lock. One process, many tabs: every tab sees the same board; a set
// from one is announced to the others at once; a slow or closed tab holds a thread of
// its own, never the board.
//
// Routes (every one needs the token; see request_guard.h):
//   GET  /                        the page (with ?token=: sets the cookie and comes back to /)
//   GET  /api/catalogue           the groups with their items
//   GET  /api/items/ITEM          one item (ITEM: id in hex or label)
//   POST /api/items/ITEM          a set: {"value": "1350mV" | 1350, or "raw": 70, "save", "apply"}
//   GET  /api/profile             the settings profile; POST /api/profile[?apply=1] imports one
//   GET  /api/sensors             the readings' ids, units and the last five minutes
//   GET  /api/events              SSE: "sensors" once a virtual second, "changed" after a set
//   GET  /api/update              the update module's identity and policy, the capsule, the last job
//   POST /api/capsule             the capsule's bytes: kept and checked (nothing written)
//   POST /api/update              an update of the kept capsule: 202 {"job": N}
//   GET  /api/update/events       SSE: "progress" and "outcome" of the jobs (?job=N: that one)
#ifndef BRINDLECTL_SERVE_SERVER_H
#define BRINDLECTL_SERVE_SERVER_H

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "board_access.h"

namespace serve {

struct ServerOptions {
    std::string listen = "127.0.0.1";
    int port = 0;  // 0: any free port
    std::string token;  // empty: a fresh random one
    std::chrono::milliseconds tick{1000};  // real time between sensor rounds
};

class Server {
public:
    Server(BoardAccess &board, ServerOptions options);
    ~Server();

    // Binds the listening socket. False with `error` set.
    bool bind(std::string &error);
    int port() const;
    // The address to open, token included.
    std::string url() const;
    // Serves until stop() (from any thread).
    void run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace serve

#endif
