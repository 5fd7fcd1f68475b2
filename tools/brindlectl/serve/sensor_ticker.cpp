#include "sensor_ticker.h"

namespace serve {

SensorTicker::SensorTicker(BoardAccess &board, EventHub &events, std::chrono::milliseconds period)
    : board_(board), events_(events), period_(period) {}

SensorTicker::~SensorTicker() { stop(); }

void SensorTicker::start() {
    thread_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        auto due = std::chrono::steady_clock::now() + period_;
        while (!stopping_) {
            if (wake_.wait_until(lock, due, [this] { return stopping_; })) break;
            due += period_;
            lock.unlock();
            tick();
            lock.lock();
        }
    });
}

void SensorTicker::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SensorTicker::tick() {
    const Json round = board_.run([](tools::BoardSession &session, CatalogueSource &catalogue, UpdateSource &) {
        // The board's logs would grow for as long as the server runs. Under the board lock,
        // so never between an update's writes and their read-back (one call, same lock).
        session.forget_records();
        session.sleep_ms(kVirtualSecondMs);
        return Json{{"t_ms", session.now_ms()}, {"sensors", catalogue.sensors()}};
    });
    events_.publish("sensors", round.dump());
}

}  // namespace serve
