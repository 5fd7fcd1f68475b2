// Events for server-sent-event streams: the producer (the sensor tick, a set, an
// update) publishes; each stream waits for what came after its cursor. Streams hold
// only the hub's own lock, and only while copying events out, never the board's and
// never while writing to a socket; a stream that falls behind the kept events skips to
// the oldest one kept. `stop` wakes every stream so the server can end.
#ifndef BRINDLECTL_SERVE_EVENT_HUB_H
#define BRINDLECTL_SERVE_EVENT_HUB_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace serve {

struct Event {
    uint64_t seq = 0;
    std::string name;  // the SSE event name
    std::string data;  // one line of JSON
};

class EventHub {
public:
    explicit EventHub(size_t kept) : kept_(kept) {}

    void publish(const std::string &name, const std::string &data);
    // Waits up to `wait` for events after `cursor` and appends them to `out` (advancing
    // the cursor). False once the hub is stopped.
    bool next(uint64_t &cursor, std::vector<Event> &out, std::chrono::milliseconds wait);
    // The kept events named `name`, oldest first.
    std::vector<Event> kept(const std::string &name) const;
    // The sequence number of the newest event (0: none yet).
    uint64_t last() const;
    void stop();

    // SSE wire form of one event.
    static std::string Format(const Event &event);

private:
    const size_t kept_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Event> events_;
    uint64_t seq_ = 0;
    bool stopped_ = false;
};

}  // namespace serve

#endif
