/*
 * Serves the page, the JSON API and the event streams over HTTP, all on one shared board. A
 * request passes admit before its route runs; routes reach the board through board.run and answer
 * through reply or refuse. Item and profile changes are published on the live hub, which also
 * carries the sensor rounds, while update jobs report on a second hub. A stream keeps a worker
 * thread and waits on its hub, not on the board. bind has to succeed before run, since it settles
 * the port and creates the guard that admit uses.
 */
#include "server.h"

#include <httplib.h>

#include <cstring>
#include <functional>

#include "event_hub.h"
#include "page_assets.h"
#include "request_guard.h"
#include "sensor_ticker.h"
#include "update_jobs.h"

namespace serve {

namespace {

// Worker threads: every event stream keeps one, so there are more than streams.
constexpr size_t kThreads = 96;
// Half of the 96 workers: with every stream slot taken, 48 threads are left for ordinary requests.
constexpr int kMaxStreams = 48;
// Socket reads and writes, and an idle kept-alive connection, give up after this.
constexpr int kSocketSeconds = 5;
// A body must have arrived whole within this.
constexpr auto kBodyTime = std::chrono::seconds(30);
// An idle event stream sends a comment this often (so a closed tab is found).
constexpr auto kIdleComment = std::chrono::seconds(5);

const char kJson[] = "application/json; charset=utf-8";

void reply(httplib::Response &res, int status, const Json &body) {
    res.status = status;
    res.set_content(body.dump(), kJson);
}

void refuse(httplib::Response &res, int status, const std::string &error) { reply(res, status, {{"error", error}}); }

// A body read with a bound: past `limit` bytes the rest is read and dropped (so the
// client still hears the answer) and `too_large` is set; past the time bound, or when
// the connection breaks, reading stops.
struct BoundedBody {
    std::string bytes;
    bool too_large = false, too_slow = false, broken = false;
    // True only when the whole body is in bytes; a body of exactly `limit` bytes still passes.
    bool read(const httplib::Request &req, const httplib::ContentReader &reader, size_t limit) {
        // The deadline is tested only when a piece arrives. A client that sends nothing at all
        // runs into the socket read timeout instead.
        const auto deadline = std::chrono::steady_clock::now() + kBodyTime;
        const bool whole = reader([&](const char *data, size_t n) {
            // The assignment sets the flag and the negation returns false, which tells the library
            // to stop reading.
            if (std::chrono::steady_clock::now() > deadline) return !(too_slow = true);
            // too_large is tested first because bytes is emptied below: by size alone, a later
            // piece would fit again and the tail of the body would be stored.
            if (too_large || bytes.size() + n > limit) {
                too_large = true;
                bytes.clear();
                return true;
            }
            bytes.append(data, n);
            return true;
        });
        // The library refuses a body over one capsule before it reads any of it.
        if (!whole && !too_slow) {
            // The reader failed before the deadline did, so the declared length tells an oversized
            // body from a broken connection.
            too_large = req.get_header_value<uint64_t>("Content-Length") > limit;
            broken = !too_large;
        }
        return whole && !too_large && !too_slow;
    }
    // A body can be both too large and too slow, when the deadline passes while the excess is
    // being dropped; the size is then the reason given.
    void refuse_why(httplib::Response &res, size_t limit) const {
        if (too_large) refuse(res, 413, "the body is larger than " + std::to_string(limit) + " bytes");
        else if (too_slow) refuse(res, 408, "the body did not arrive in time");
        else refuse(res, 400, "the body did not arrive whole");
    }
};

// Parses without exceptions: bad JSON gives a discarded value. On false the 400 answer is already
// in `res`, so the caller just returns.
bool parse_object(const std::string &text, Json &out, httplib::Response &res) {
    out = Json::parse(text, nullptr, false);
    if (out.is_discarded() || !out.is_object()) {
        refuse(res, 400, out.is_discarded() ? "the body is not JSON" : "the body is not a JSON object");
        return false;
    }
    return true;
}

}  // namespace

// The state that handler threads, the ticker and the update jobs share. The order of the members
// matters: the hubs are built before the ticker and the jobs that refer to them, and destroyed
// after them.
struct Server::Impl {
    BoardAccess &board;
    ServerOptions options;
    httplib::Server http;
    std::unique_ptr<RequestGuard> guard;
    // The 100 places beyond the 300 rounds are room for "changed" events, so up to that many do
    // not push out a round the charts need.
    EventHub live{kSensorRoundsKept + 100};  // "sensors" and "changed"
    EventHub updates{2000};                  // "progress" and "outcome"
    SensorTicker ticker;
    UpdateJobs jobs;
    std::atomic<int> streams{0};
    int port = 0;

    Impl(BoardAccess &b, ServerOptions o)
        : board(b), options(std::move(o)), ticker(board, live, options.tick), jobs(board, updates, live) {
        // The token is settled here, but the guard waits for bind, because its Host list and
        // cookie name need the real port.
        if (options.token.empty()) options.token = RequestGuard::NewToken();
        http.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
        http.set_read_timeout(kSocketSeconds, 0);
        http.set_write_timeout(kSocketSeconds, 0);
        http.set_keep_alive_timeout(kSocketSeconds);
        http.set_keep_alive_max_count(1000);
        // The library's own limit is the largest body of any route; the lower limit of the others
        // is kept by BoundedBody.
        http.set_payload_max_length(kCapsuleBytes);
        http.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
            return admit(req, res);
        });
        // The first URL carries the token, so no-referrer keeps it from being passed on in a
        // Referer header, and no-store keeps answers out of caches.
        http.set_post_routing_handler([](const httplib::Request &, httplib::Response &res) {
            res.set_header("Cache-Control", "no-store");
            res.set_header("X-Content-Type-Options", "nosniff");
            res.set_header("X-Frame-Options", "DENY");
            res.set_header("Referrer-Policy", "no-referrer");
        });
        // An answer that refuse has already filled keeps its text; this supplies one for errors
        // the library raises itself, such as an unmatched route.
        http.set_error_handler([](const httplib::Request &req, httplib::Response &res) {
            if (!res.body.empty()) return;
            const std::string why = res.status == 404   ? "no such route: " + req.method + " " + req.path
                                    : res.status == 413 ? "the body is larger than one capsule (" +
                                                              std::to_string(kCapsuleBytes) + " bytes)"
                                                        : "request refused (" + std::to_string(res.status) + ")";
            res.set_content(Json{{"error", why}}.dump(), kJson);
        });
        http.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr ep) {
            std::string what = "internal error";
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception &e) {
                what += std::string(": ") + e.what();
            } catch (...) {
            }
            refuse(res, 500, what);
        });
        routes();
    }

    // Runs before routing. Handled ends the request with what `res` holds, and Unhandled lets it
    // go on to its route.
    httplib::Server::HandlerResponse admit(const httplib::Request &req, httplib::Response &res) {
        const Admission a = guard->admit(req.get_header_value("Host"), req.get_header_value("Origin"),
                                         req.get_header_value("Cookie"), req.get_header_value("X-Brindle-Token"),
                                         req.get_param_value("token"));
        if (a.status != 200) {
            refuse(res, a.status, a.reason);
            return httplib::Server::HandlerResponse::Handled;
        }
        // Only the page itself redirects. An API call with its token in the URL goes straight to
        // its route and gets no cookie.
        if (a.token_in_query && req.method == "GET" && req.path == "/") {
            // The first load: the token moves into the cookie and out of the address bar.
            res.set_header("Set-Cookie", guard->set_cookie());
            res.set_redirect("/", 303);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }

    // An event stream over `hub`: first `replay`, then what comes after `cursor`, the
    // events `keep` admits. The board lock is never held here.
    void stream(httplib::Response &res, EventHub &hub, uint64_t cursor, std::vector<Event> replay,
                std::function<bool(const Event &)> keep) {
        // Counting first and testing the result keeps two requests that arrive together from both
        // taking the last slot. A refused stream gives its count back at once, an accepted one in
        // the release callback at the end.
        if (++streams > kMaxStreams) {
            --streams;
            refuse(res, 503, "too many event streams open");
            return;
        }
        // Shared because the provider runs after the route has returned, and keeps its cursor from
        // one call to the next.
        struct State {
            uint64_t cursor;
            std::vector<Event> pending;
            std::chrono::steady_clock::time_point last_write = std::chrono::steady_clock::now();
        };
        auto state = std::make_shared<State>(State{cursor, std::move(replay)});
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream",
            [&hub, state, keep](size_t, httplib::DataSink &sink) {
                // The library calls this again until the stream ends. The swap empties `pending`,
                // so a replay goes out once, and later calls wait up to a second for the hub.
                std::vector<Event> events;
                events.swap(state->pending);
                if (events.empty() && !hub.next(state->cursor, events, std::chrono::milliseconds(1000))) {
                    // The hub was stopped: done() closes the chunked answer in order and frees the
                    // worker for the shutdown.
                    sink.done();
                    return true;
                }
                std::string out;
                for (const Event &e : events)
                    if (keep(e)) out += EventHub::Format(e);
                const auto now = std::chrono::steady_clock::now();
                // A line that begins with a colon is a comment in SSE and raises no event in the
                // page. It also goes out when events did arrive but `keep` dropped them all.
                if (out.empty() && now - state->last_write >= kIdleComment) out = ": idle\n\n";
                if (out.empty()) return true;
                state->last_write = now;
                return sink.write(out.data(), out.size());
            },
            [this](bool) { --streams; });
    }

    void routes() {
        for (size_t i = 0; i < kPageAssetCount; ++i) {
            const PageAsset &a = kPageAssets[i];
            // Captures a copy of the asset's pointers and size; the bytes themselves are built
            // into the program and outlive every request.
            http.Get(a.path, [a](const httplib::Request &, httplib::Response &res) {
                res.set_content(reinterpret_cast<const char *>(a.data), a.size, a.content_type);
                if (std::strncmp(a.content_type, "text/html", 9) == 0)
                    res.set_header("Content-Security-Policy",
                                   "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
            });
        }

        http.Get("/api/catalogue", [this](const httplib::Request &, httplib::Response &res) {
            const Json groups = board.run([](tools::BoardSession &, CatalogueSource &c, UpdateSource &) {
                return c.catalogue();
            });
            // The version counts in the same sequence numbers that the live stream sends as event
            // ids.
            reply(res, 200, {{"groups", groups}, {"version", live.last()}});
        });

        http.Get(R"(/api/items/(.+))", [this](const httplib::Request &req, httplib::Response &res) {
            Json item;
            std::string error;
            const bool found = board.run([&](tools::BoardSession &, CatalogueSource &c, UpdateSource &) {
                return c.item(req.matches[1], item, error);
            });
            if (found) reply(res, 200, item);
            else refuse(res, 400, error);
        });

        http.Post(R"(/api/items/(.+))",
                  [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
                      set_item(req, res, reader);
                  });

        http.Get("/api/profile", [this](const httplib::Request &, httplib::Response &res) {
            Json profile;
            std::string error;
            const bool ok = board.run([&](tools::BoardSession &, CatalogueSource &c, UpdateSource &) {
                return c.export_profile(profile, error);
            });
            if (ok) reply(res, 200, profile);
            else refuse(res, 500, error);
        });

        http.Post("/api/profile",
                  [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
                      BoundedBody body;
                      if (!body.read(req, reader, kBodyBytes)) return body.refuse_why(res, kBodyBytes);
                      Json profile, report;
                      if (!parse_object(body.bytes, profile, res)) return;
                      std::string error;
                      const bool apply = req.get_param_value("apply") == "1";
                      const bool ok = board.run([&](tools::BoardSession &, CatalogueSource &c, UpdateSource &) {
                          return c.import_profile(profile, apply, report, error);
                      });
                      if (!ok) {
                          // The report goes out with the refusal; if it is still null, this
                          // assignment turns it into an object.
                          report["error"] = error;
                          return reply(res, 400, report);
                      }
                      // Names no items or values, unlike the event set_item publishes, so a
                      // listener has to fetch them.
                      live.publish("changed", Json{{"what", "profile"}}.dump());
                      reply(res, 200, report);
                  });

        http.Get("/api/sensors", [this](const httplib::Request &, httplib::Response &res) {
            const Json list = board.run([](tools::BoardSession &, CatalogueSource &c, UpdateSource &) {
                return c.sensor_list();
            });
            // With few "changed" events among them the hub can hold up to 400 rounds, so the
            // oldest are dropped until 300 remain.
            Json history = Json::array();
            for (const Event &e : live.kept("sensors")) history.push_back(Json::parse(e.data));
            while (history.size() > kSensorRoundsKept) history.erase(history.begin());
            reply(res, 200, {{"sensors", list}, {"history", history}, {"period_ms", kVirtualSecondMs}});
        });

        http.Get("/api/events", [this](const httplib::Request &, httplib::Response &res) {
            // Starts after the newest event and replays nothing; earlier rounds come from
            // /api/sensors.
            stream(res, live, live.last(), {}, [](const Event &) { return true; });
        });

        http.Get("/api/update", [this](const httplib::Request &, httplib::Response &res) {
            Json out = board.run([](tools::BoardSession &, CatalogueSource &, UpdateSource &u) {
                return Json{{"identity", u.identity()}, {"policy", u.policy()}};
            });
            const Json state = jobs.state();
            out["capsule"] = state["capsule"];
            out["job"] = state["job"];
            reply(res, 200, out);
        });

        http.Post("/api/capsule",
                  [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
                      BoundedBody body;
                      if (!body.read(req, reader, kCapsuleBytes)) return body.refuse_why(res, kCapsuleBytes);
                      std::vector<uint8_t> capsule(body.bytes.begin(), body.bytes.end());
                      body.bytes.clear();
                      reply(res, 200, jobs.upload(std::move(capsule)));
                  });

        http.Post("/api/update",
                  [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
                      // The content is not used, but it is read under the same bound as other
                      // small bodies before the job is started.
                      BoundedBody body;
                      if (!body.read(req, reader, kBodyBytes)) return body.refuse_why(res, kBodyBytes);
                      Json out;
                      const int status = jobs.start(out);
                      reply(res, status, out);
                  });

        http.Get("/api/update/events", [this](const httplib::Request &req, httplib::Response &res) {
            // 0 means no filter. An absent parameter or one without digits gives it, and then new
            // events of every job pass but nothing is replayed.
            uint64_t job = 0;
            const std::string wanted = req.get_param_value("job");
            if (!wanted.empty()) job = std::strtoull(wanted.c_str(), nullptr, 10);
            auto of_job = [job](const Event &e) {
                return job == 0 || Json::parse(e.data).value("job", uint64_t(0)) == job;
            };
            // A job's events from its start, so a tab that opens late still sees them all.
            std::vector<Event> replay;
            // Taken before the kept events are read. If this is 41 and event 42 is published
            // meanwhile, the replay leaves 42 out and the stream delivers it, so it is sent once.
            const uint64_t cursor = updates.last();
            for (const std::string name : {"progress", "outcome"})
                for (const Event &e : updates.kept(name))
                    if (e.seq <= cursor && job != 0 && of_job(e)) replay.push_back(e);
            // The names were collected one after the other: progress 5 and 7 followed by outcome 6
            // becomes 5, 6, 7.
            std::sort(replay.begin(), replay.end(), [](const Event &a, const Event &b) { return a.seq < b.seq; });
            stream(res, updates, cursor, std::move(replay), of_job);
        });

        // Stays last because the library takes the first route that matches; placed earlier it
        // would hide the GET routes after it.
        http.Get(R"(/api/.*)", [](const httplib::Request &req, httplib::Response &res) {
            refuse(res, 404, "no such route: GET " + req.path);
        });
    }

    // Checks the whole body before the board is touched, so a malformed request gets its 400 and
    // changes nothing.
    void set_item(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
        BoundedBody body;
        if (!body.read(req, reader, kBodyBytes)) return body.refuse_why(res, kBodyBytes);
        Json in;
        if (!parse_object(body.bytes, in, res)) return;
        SetRequest request;
        request.item = req.matches[1];
        // A missing value and an explicit null are alike: neither text nor number is set, as for a
        // request that carries only "raw".
        const Json value = in.value("value", Json());
        if (value.is_string()) request.text = value.get<std::string>();
        else if (value.is_number()) request.number = value.get<double>();
        else if (!value.is_null()) return refuse(res, 400, "\"value\" is text in the item's units or a number");
        if (in.contains("raw")) {
            // The unsigned test refuses negative numbers and fractions; the bound keeps the
            // narrowing below from wrapping, as 4294967296 would become 0.
            if (!in["raw"].is_number_unsigned() || in["raw"].get<uint64_t>() > 0xFFFFFFFFull)
                return refuse(res, 400, "\"raw\" is the value word, 0 .. 4294967295");
            request.raw = in["raw"].get<uint32_t>();
        }
        // Checked here because in.value would throw on a flag such as "yes", and the answer would
        // be a 500.
        for (const char *flag : {"save", "apply"})
            if (in.contains(flag) && !in[flag].is_boolean())
                return refuse(res, 400, std::string("\"") + flag + "\" is true or false");
        request.save = in.value("save", false);
        request.apply = in.value("apply", false);
        Json out;
        std::string error;
        const bool sent = board.run([&](tools::BoardSession &, CatalogueSource &c, UpdateSource &) {
            return c.set(request, out, error);
        });
        if (!sent) return refuse(res, 400, error);
        // Sends the read-back, not the value asked for, so other open pages show what the board
        // reports.
        live.publish("changed", Json{{"what", "item"}, {"id", out["item"]}, {"item", out["readback"]}}.dump());
        reply(res, 200, out);
    }
};

Server::Server(BoardAccess &board, ServerOptions options) : impl_(std::make_unique<Impl>(board, std::move(options))) {}

Server::~Server() { stop(); }

bool Server::bind(std::string &error) {
    Impl &s = *impl_;
    // Port 0 lets the system choose a free one. A failure in either branch leaves a port that the
    // check below refuses.
    if (s.options.port == 0) {
        s.port = s.http.bind_to_any_port(s.options.listen);
    } else {
        s.port = s.http.bind_to_port(s.options.listen, s.options.port) ? s.options.port : -1;
    }
    if (s.port <= 0) {
        error = "cannot listen on " + s.options.listen + ":" + std::to_string(s.options.port) + ": " +
                std::strerror(errno);
        return false;
    }
    // Uses the port actually bound, since options.port may be 0 and no Host header would then
    // match.
    s.guard = std::make_unique<RequestGuard>(s.options.listen, s.port, s.options.token);
    return true;
}

int Server::port() const { return impl_->port; }

std::string Server::url() const {
    const std::string &listen = impl_->options.listen;
    const std::string host = listen == "0.0.0.0" ? "127.0.0.1"
                             : listen == "::" ? "[::1]"
                             : listen.find(':') != std::string::npos ? "[" + listen + "]"
                                                                     : listen;
    return "http://" + host + ":" + std::to_string(impl_->port) + "/?token=" + impl_->options.token;
}

// Blocks until stop is called from another thread. The ticker starts here, so the board's clock
// does not advance by ticks before serving begins.
void Server::run() {
    impl_->ticker.start();
    impl_->http.listen_after_bind();
}

// The hubs stop first, which wakes the streams waiting in next and lets their workers finish. The
// ticker and a running update job are then waited for, so neither is cut off, and the HTTP server
// stops last.
void Server::stop() {
    Impl &s = *impl_;
    s.live.stop();
    s.updates.stop();
    s.ticker.stop();
    s.jobs.wait();
    s.http.stop();
}

}  // namespace serve
