// The sensors once a virtual second: on a real-time tick of about a second, the board's
// clock is moved on by 1000 ms and every reading is taken, and the round is published as
// a "sensors" event ({"t_ms": virtual time, "sensors": [{id, value, text}]}).
#ifndef BRINDLECTL_SERVE_SENSOR_TICKER_H
#define BRINDLECTL_SERVE_SENSOR_TICKER_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "board_access.h"
#include "event_hub.h"

namespace serve {

constexpr uint32_t kVirtualSecondMs = 1000;
// Rounds kept for the charts: five minutes.
constexpr size_t kSensorRoundsKept = 300;

class SensorTicker {
public:
    SensorTicker(BoardAccess &board, EventHub &events, std::chrono::milliseconds period);
    ~SensorTicker();
    void start();
    void stop();
    // One round now (also what each tick does).
    void tick();

private:
    BoardAccess &board_;
    EventHub &events_;
    const std::chrono::milliseconds period_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace serve

#endif
