// A small load on loopback: `brindlectl serve` in its own process, 50 API clients and
// 10 event streams for 30 seconds (SERVE_LOAD_SECONDS). Each client asks every 200 ms,
// more often than a browser tab polls but not as fast as the server can answer: the
// load is the same on two cores as on many, and leaves room for the tests ctest runs
// beside it. No request may fail, the server's resident memory may not grow past a
// bound once warm, every stream keeps receiving a round a second, the board answers as
// before, and the server stops cleanly on an interrupt with the streams still open.
#include <gtest/gtest.h>
#include <httplib.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/tool_run.h"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 50;
constexpr int kStreams = 10;
constexpr std::chrono::milliseconds kRequestEvery{200};  // per client
// Growth of the server's resident memory allowed between the warm-up and the end. Under
// AddressSanitizer freed memory sits in its quarantine (256 MiB), so there the bound
// says nothing and is not checked.
constexpr long kGrowthBoundKiB = 16 * 1024;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kBoundsMemory = false;
#else
constexpr bool kBoundsMemory = true;
#endif

long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The catalogue without what moves by itself (the readings).
Json settled(const std::string &body) {
    Json out = Json::array();
    const Json catalogue = Json::parse(body);
    for (const Json &g : catalogue["groups"])
        for (const Json &item : g["items"])
            if (item["family"] != "sensor") out.push_back({item["id"], item["value"], item["status"]});
    return out;
}

class ServeLoad : public testsupport::TempFolderTest {};

TEST_F(ServeLoad, ManyClientsAndStreamsForHalfAMinute) {
    const char *env = std::getenv("SERVE_LOAD_SECONDS");
    const int seconds = env ? std::atoi(env) : 30;
    const std::string out = dir_ + "/out";
    std::vector<std::string> args = {BRINDLECTL_PATH, "serve", "--port", "0", "--state", dir_ + "/state"};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    // However the test ends, the server does not outlive it.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper{pid};

    std::smatch m;
    std::string text;
    const std::regex address(R"(open http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
    for (int i = 0; i < 300 && !std::regex_search(text = testsupport::Slurp(out), m, address); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(std::regex_search(text, m, address)) << text;
    const int port = std::stoi(m[1]);
    const std::string token = m[2];
    auto client = [&] {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
        c->set_default_headers({{"X-Brindle-Token", token}});
        c->set_read_timeout(30, 0);
        return c;
    };
    auto before = client()->Get("/api/catalogue");
    ASSERT_TRUE(before);
    const Json answers = settled(before->body);

    std::atomic<bool> stop{false};
    std::atomic<long> requests{0}, failures{0};
    std::mutex first_failure_mutex;
    std::string first_failure;
    std::vector<long> rounds(kStreams, 0);
    std::vector<std::thread> threads;
    for (int s = 0; s < kStreams; ++s)
        threads.emplace_back([&, s] {
            std::string tail;
            client()->Get("/api/events", [&](const char *data, size_t n) {
                tail.append(data, n);
                for (size_t at; (at = tail.find("event: sensors")) != std::string::npos;) {
                    ++rounds[s];
                    tail.erase(0, at + 1);
                }
                if (tail.size() > 16) tail.erase(0, tail.size() - 16);
                return !stop;
            });
        });
    const char *const gets[] = {"/api/catalogue", "/api/items/0x0302001B", "/api/sensors", "/api/update",
                                "/api/items/Fast%20Boot", "/api/profile"};
    for (int c = 0; c < kClients; ++c)
        threads.emplace_back([&, c] {
            auto http = client();
            // The clients start spread over one period.
            auto next = Clock::now() + kRequestEvery * c / kClients;
            for (long i = c; !stop; ++i) {
                std::this_thread::sleep_until(next);
                next = std::max(next + kRequestEvery, Clock::now());
                httplib::Result r = i % 7 == 0
                                        ? http->Post("/api/items/0x10080003", R"({"value":"Auto","save":true})",
                                                     "application/json")
                                        : http->Get(gets[i % 6]);
                ++requests;
                if (!r || r->status != 200) {
                    std::lock_guard<std::mutex> lock(first_failure_mutex);
                    if (failures++ == 0)
                        first_failure = std::string(i % 7 == 0 ? "set" : gets[i % 6]) + ": " +
                                        (r ? std::to_string(r->status) + " " + r->body : httplib::to_string(r.error()));
                }
            }
        });

    std::this_thread::sleep_for(std::chrono::seconds(std::min(5, seconds)));
    const long warm = resident_kib(pid);
    std::string samples;
    for (int t = 5; t < seconds; ++t) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (t % 5 == 0) samples += " " + std::to_string(resident_kib(pid));
    }
    const long end = resident_kib(pid);
    stop = true;
    for (std::thread &t : threads) t.join();

    EXPECT_EQ(failures.load(), 0) << "of " << requests.load() << " requests; the first: " << first_failure;
    EXPECT_GT(requests.load(), seconds * 10L);
    if (kBoundsMemory)
        EXPECT_LT(end - warm, kGrowthBoundKiB) << "resident " << warm << " KiB after warm-up, " << end << " KiB at the end";
    // Every stream keeps receiving (the rounds follow a real-time tick, which a loaded
    // machine stretches: at least half of them).
    for (int s = 0; s < kStreams; ++s) EXPECT_GE(rounds[s], seconds / 2) << "stream " << s;
    auto after = client()->Get("/api/catalogue");
    ASSERT_TRUE(after);
    EXPECT_EQ(settled(after->body), answers);
    std::printf("%ld requests, %ld sensor rounds on stream 0, resident %ld -> %ld KiB (every 5 s:%s)\n",
                requests.load(), rounds[0], warm, end, samples.c_str());

    // Interrupted with a stream open: it ends cleanly.
    std::thread open_stream([&] { client()->Get("/api/events", [](const char *, size_t) { return true; }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    reaper.pid = 0;
    open_stream.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
