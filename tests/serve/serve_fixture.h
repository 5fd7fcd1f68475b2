// The web host in this process, as `brindlectl serve` runs it: the board from a profile,
// the item module and the update module loaded on it, the server on a free loopback
// port; and cpp-httplib clients that talk to it as a browser tab or a script would.
#ifndef TESTS_SERVE_SERVE_FIXTURE_H
#define TESTS_SERVE_SERVE_FIXTURE_H

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "board_access.h"
#include "board_session.h"
#include "catalogue_source.h"
#include "module_loader.h"
#include "server.h"
#include "support/tool_run.h"
#include "update_source.h"

namespace servetest {

using Json = nlohmann::ordered_json;

// One server-sent event as a client parsed it.
struct SseEvent {
    // Taken from the "event: " line. ReadEvents keeps a block only when this is not empty.
    std::string name;
    // Stays null when the block has no "data: " line, and is a discarded value when the text is
    // not valid JSON.
    Json data;
};

// A test calls Start() first and then talks to the server through Client() and the helpers built
// on it. The server runs on its own thread, so a test that touches the board directly goes through
// OnBoard().
class ServeTest : public testsupport::TempFolderTest {
protected:
    ServeTest() : TempFolderTest("brindle-serve") {}

    // The order matters: the server has to be told to stop before the join, or the join would wait
    // on run(). The folder goes last because the state directory lies in it. After a Start() that
    // failed early, the null and joinable checks skip what was never made.
    void TearDown() override {
        if (server_) server_->stop();
        if (thread_.joinable()) thread_.join();
        server_.reset();
        TempFolderTest::TearDown();
    }

    // `profile`: a board profile merged over the built-in board (empty: none).
    void Start(const Json &profile = Json::object()) {
        std::string file;
        if (!profile.empty()) {
            file = dir_ + "/board.json";
            // The temporary stream closes at the end of this statement, so the profile is fully on
            // disk before the session opens it.
            std::ofstream(file) << profile.dump();
        }
        state_ = dir_ + "/state";
        std::string error, where;
        session_ = tools::BoardSession::Open({.profile = file, .state_dir = state_, .reset = false}, error);
        // A failed ASSERT leaves only Start(), not the test that called it; the members after it
        // are then still null.
        ASSERT_TRUE(session_) << error;
        ASSERT_TRUE(brindlectl::load_module("", where, error)) << error;
        update_ = serve::UpdateSource::Load(*session_, "", error);
        ASSERT_TRUE(update_) << error;
        catalogue_ = std::make_unique<serve::CatalogueSource>(*session_);
        board_ = std::make_unique<serve::BoardAccess>(*session_, *catalogue_, *update_);
        // Port 0 lets the system pick a free port, so tests running side by side do not collide.
        server_ = std::make_unique<serve::Server>(
            *board_, serve::ServerOptions{.listen = "127.0.0.1", .port = 0, .token = kToken,
                                          .tick = std::chrono::milliseconds(50)});
        // The chosen port is known only after the bind. It is stored before the thread starts, so
        // Client() can use it as soon as Start() returns.
        ASSERT_TRUE(server_->bind(error)) << error;
        port_ = server_->port();
        thread_ = std::thread([this] { server_->run(); });
    }

    std::unique_ptr<httplib::Client> Client(bool with_token = true) const {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
        c->set_read_timeout(20, 0);
        c->set_write_timeout(20, 0);
        if (with_token) c->set_default_headers({{"X-Brindle-Token", kToken}});
        return c;
    }

    // Each call uses a new client. A failed request gives a null Json, and a body that is not JSON
    // gives a discarded one instead of an exception.
    Json GetJson(const std::string &path, int expected = 200) const {
        auto r = Client()->Get(path.c_str());
        EXPECT_TRUE(r) << path;
        if (!r) return Json();
        EXPECT_EQ(r->status, expected) << path << ": " << r->body;
        return Json::parse(r->body, nullptr, false);
    }

    Json PostJson(const std::string &path, const Json &body, int expected = 200) const {
        auto r = Client()->Post(path.c_str(), body.dump(), "application/json");
        EXPECT_TRUE(r) << path;
        if (!r) return Json();
        EXPECT_EQ(r->status, expected) << path << ": " << r->body;
        return Json::parse(r->body, nullptr, false);
    }

    // Reads the event stream at `path` until `enough` says so (or the time runs out).
    std::vector<SseEvent> ReadEvents(const std::string &path, const std::function<bool(const std::vector<SseEvent> &)> &enough,
                                     std::chrono::seconds limit = std::chrono::seconds(20)) const {
        std::vector<SseEvent> events;
        std::string buffer;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        auto c = Client();
        // Chunks need not match events, so bytes collect in the buffer until a blank line closes a
        // block; a half-received event waits there for the next chunk.
        c->Get(path.c_str(), [&](const char *data, size_t n) {
            buffer.append(data, n);
            for (size_t end; (end = buffer.find("\n\n")) != std::string::npos;) {
                const std::string block = buffer.substr(0, end);
                buffer.erase(0, end + 2);
                SseEvent e;
                size_t at = 0;
                while (at < block.size()) {
                    size_t eol = block.find('\n', at);
                    // The last line of a block lost its newline with the separator, so it ends at
                    // the block's end.
                    if (eol == std::string::npos) eol = block.size();
                    const std::string line = block.substr(at, eol - at);
                    if (line.rfind("event: ", 0) == 0) e.name = line.substr(7);
                    // A further data line in the same block would replace this one, not extend it.
                    if (line.rfind("data: ", 0) == 0) e.data = Json::parse(line.substr(6), nullptr, false);
                    at = eol + 1;
                }
                if (!e.name.empty()) events.push_back(e);
            }
            // Returning false makes httplib cancel the request, which is the normal end here, so
            // the result of Get is not looked at. The deadline is tested only when data arrives; a
            // silent stream ends by the client's read timeout.
            return !enough(events) && std::chrono::steady_clock::now() < deadline;
        });
        return events;
    }

    // Runs `fn` with the board lock held (the board is single-threaded).
    template <typename F>
    auto OnBoard(F &&fn) {
        return board_->run([&](tools::BoardSession &, serve::CatalogueSource &, serve::UpdateSource &) { return fn(); });
    }

    static constexpr const char *kToken = "0123456789abcdef0123456789abcdef";
    std::string state_;
    int port_ = 0;
    std::unique_ptr<tools::BoardSession> session_;
    std::unique_ptr<serve::UpdateSource> update_;
    std::unique_ptr<serve::CatalogueSource> catalogue_;
    std::unique_ptr<serve::BoardAccess> board_;
    std::unique_ptr<serve::Server> server_;
    std::thread thread_;
};

}  // namespace servetest

#endif
