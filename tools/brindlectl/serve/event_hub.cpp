/*
 * Keeps a bounded, numbered backlog of events under one mutex and lets each reader follow it with
 * a cursor of its own. Publishing wakes the waiting readers, and each copies out what is newer
 * than its cursor.
 */
#include "event_hub.h"

namespace serve {

void EventHub::publish(const std::string &name, const std::string &data) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back({++seq_, name, data});
        while (events_.size() > kept_) events_.pop_front();
    }
    changed_.notify_all();
}

bool EventHub::next(uint64_t &cursor, std::vector<Event> &out, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate also catches an event published before the wait began. After a timeout there
    // is nothing to copy, and the call still returns true.
    changed_.wait_for(lock, wait, [&] { return stopped_ || seq_ > cursor; });
    if (stopped_) return false;
    for (const Event &e : events_)
        if (e.seq > cursor) out.push_back(e);
    cursor = seq_;
    return true;
}

std::vector<Event> EventHub::kept(const std::string &name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Event> out;
    for (const Event &e : events_)
        if (e.name == name) out.push_back(e);
    return out;
}

uint64_t EventHub::last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seq_;
}

void EventHub::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

std::string EventHub::Format(const Event &event) {
    return "id: " + std::to_string(event.seq) + "\nevent: " + event.name + "\ndata: " + event.data + "\n\n";
}

}  // namespace serve
