// The web host's API through cpp-httplib's client: every route, the token, Host and
// Origin checks, the bounds on bodies, bad requests, sets with their read-back, the
// sensor and change streams, and updates with their progress and honest outcomes,
// checked against what the board's flash holds.
#include <cstring>

#include "exit_codes.h"
#include "request_guard.h"
#include "serve_fixture.h"
#include "tools/common/capsule_signing.h"
#include "vboard/board.h"

namespace servetest {
namespace {

// Item ids as the routes take them. The spelling matters: the change stream test compares an
// event's id with kDramVoltage as text, so the case of the hex digits counts.
constexpr const char *kDramVoltage = "0x0302001B";
constexpr const char *kCoreRatio = "0x03060013";
constexpr const char *kFastBoot = "0x10080003";
// One byte in each block of the FV_US_MR_ROM area (0xCC0000, 64 KiB).
constexpr uint32_t kChangedArea = 0xCC0000, kChangedBytes = 0x10000, kBlock = 0x1000;

// Returns the contents by value, so a test can keep a snapshot and compare it after an update.
// Once the server runs, the tests call this inside OnBoard rather than straight from the test
// thread.
std::vector<uint8_t> Flash() { return vboard::Board::get().flash().chip.contents(); }

// A capsule of the flash as it is with one area changed.
std::vector<uint8_t> ChangedCapsule(std::vector<uint8_t> rom) {
    // Flips 0x10000 / 0x1000 = 16 bytes, the first at 0xCC0800 and the last at 0xCCF800. XOR with
    // 0xFF changes a byte whatever it held, so each block differs from the flash. The rom
    // parameter is a copy, so the caller's snapshot stays as it was.
    for (uint32_t b = 0; b < kChangedBytes; b += kBlock) rom[kChangedArea + b + 0x800] ^= 0xFF;
    return tools::make_capsule(rom);
}

using ServeApi = ServeTest;

TEST_F(ServeApi, EveryGetRouteAnswersWithTheTokenAndRefusesWithout) {
    Start();
    struct Route {
        const char *path;
        const char *type;
    };
    const Route routes[] = {
        {"/", "text/html"},
        {"/style.css", "text/css"},
        {"/app.js", "text/javascript"},
        {"/api/catalogue", "application/json"},
        {"/api/items/0x0302001B", "application/json"},
        {"/api/items/Fast%20Boot", "application/json"},
        {"/api/profile", "application/json"},
        {"/api/sensors", "application/json"},
        {"/api/update", "application/json"},
    };
    // Each route is asked twice, by a client with the token and by one without it, so a 401 can
    // only come from the missing token and not from a bad path.
    for (const Route &r : routes) {
        auto with = Client()->Get(r.path);
        ASSERT_TRUE(with) << r.path;
        EXPECT_EQ(with->status, 200) << r.path;
        // rfind(type, 0) == 0 is a prefix test: a charset after the type, as in "text/html;
        // charset=utf-8", still passes.
        EXPECT_EQ(with->get_header_value("Content-Type").rfind(r.type, 0), 0u) << r.path;
        EXPECT_EQ(with->get_header_value("Cache-Control"), "no-store") << r.path;
        auto without = Client(false)->Get(r.path);
        ASSERT_TRUE(without) << r.path;
        EXPECT_EQ(without->status, 401) << r.path;
        EXPECT_NE(without->body.find("token"), std::string::npos) << r.path;
    }
    // The streams too.
    for (const char *path : {"/api/events", "/api/update/events"}) {
        // A plain Get waits for the whole response, so this relies on the refusal being an
        // ordinary finished answer, given before any stream is opened.
        auto without = Client(false)->Get(path);
        ASSERT_TRUE(without);
        EXPECT_EQ(without->status, 401) << path;
    }
    // With the token, an unknown path is a 404 in JSON that names the path, not a 401 or an HTML
    // page.
    const Json missing = GetJson("/api/nothing-here", 404);
    EXPECT_NE(missing["error"].get<std::string>().find("/api/nothing-here"), std::string::npos);
}

TEST_F(ServeApi, TheTokenComesInTheAddressOnceThenInACookie) {
    Start();
    // The temporary string lives to the end of the full expression, so c_str() stays valid through
    // the Get.
    auto first = Client(false)->Get((std::string("/?token=") + kToken).c_str());
    ASSERT_TRUE(first);
    // The redirect to "/" takes the token out of the address. The client must not follow it, or
    // the status seen here would be that of the page it lands on and Set-Cookie would be lost.
    EXPECT_EQ(first->status, 303);
    EXPECT_EQ(first->get_header_value("Location"), "/");
    const std::string cookie = first->get_header_value("Set-Cookie");
    // Browsers share cookies between all ports of a host, so the port is part of the cookie's
    // name. Without it, two servers on one machine would overwrite each other's token.
    const std::string name = "brindle_token_" + std::to_string(port_) + "=" + kToken;
    EXPECT_EQ(cookie.rfind(name, 0), 0u) << cookie;
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);

    struct Case {
        std::string cookie;
        int status;
    };
    // The cookie has to be found among others, and both its name and its value have to match: the
    // right name with another value fails, and so does the right value under another port's name.
    const Case cases[] = {
        {name, 200},
        {"other=1; " + name + "; more=2", 200},
        {"brindle_token_" + std::to_string(port_) + "=ffffffffffffffffffffffffffffffff", 401},
        {"brindle_token_1=" + std::string(kToken), 401},  // another port's cookie
        {"", 401},
    };
    for (const Case &c : cases) {
        auto r = Client(false)->Get("/api/catalogue", {{"Cookie", c.cookie}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << c.cookie;
    }
    // The token may also come in a header. One that is present but wrong gets 401 like a missing
    // one, but the body says which it was.
    auto wrong = Client(false)->Get("/api/update", {{"X-Brindle-Token", "0123456789abcdef0123456789abcdee"}});
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 401);
    EXPECT_NE(wrong->body.find("wrong token"), std::string::npos);
}

TEST_F(ServeApi, AForeignHostOrOriginIsRefused) {
    Start();
    const std::string port = std::to_string(port_);
    struct Case {
        std::string header, value;
        int status;
    };
    // Values are matched whole, port and scheme included. "localhost.…" and the origin with a
    // suffix after the port both begin like a good value, so a prefix comparison would let them
    // in. A Host without a port is refused, and so is https, because the scheme is part of an
    // origin.
    const Case cases[] = {
        {"Host", "127.0.0.1:" + port, 200},
        {"Host", "localhost:" + port, 200},
        {"Host", "attacker.example:" + port, 403},  // a rebound DNS name
        {"Host", "localhost.attacker.example:" + port, 403},
        {"Host", "127.0.0.1:1", 403},
        {"Host", "127.0.0.1", 403},
        {"Origin", "http://127.0.0.1:" + port, 200},
        {"Origin", "http://localhost:" + port, 200},
        {"Origin", "http://attacker.example", 403},
        {"Origin", "https://127.0.0.1:" + port, 403},
        {"Origin", "http://127.0.0.1:" + port + ".attacker.example", 403},
        {"Origin", "null", 403},
    };
    for (const Case &c : cases) {
        // Each of the 12 rows goes out as a read and as a set, 24 requests in all. The client
        // holds the token, so a 403 comes from the header under test. The set saves "Auto", the
        // value Fast Boot already has, so rows don't disturb one another.
        for (const bool write : {false, true}) {
            // httplib fills in Host only when the caller gave none, so the Host rows replace it
            // and the Origin rows vary Origin alone.
            httplib::Headers h = {{c.header, c.value}};
            auto r = write ? Client()->Post("/api/items/0x10080003", h, R"({"value":"Auto","save":true})",
                                            "application/json")
                           : Client()->Get("/api/catalogue", h);
            ASSERT_TRUE(r) << c.header << ": " << c.value;
            EXPECT_EQ(r->status, c.status) << c.header << ": " << c.value << (write ? " (set)" : "");
            if (c.status == 403) EXPECT_NE(r->body.find("not this server"), std::string::npos);
        }
    }
}

TEST_F(ServeApi, BodiesAreBounded) {
    Start();
    // One capsule is the most an upload takes.
    const std::string capsule(serve::kCapsuleBytes + 1, '\xFF');
    // One byte over the limit. The assert below wants a real response: a server that just dropped
    // the connection in the middle of the upload would leave the client with an error and no 413
    // to show.
    auto upload = Client()->Post("/api/capsule", capsule, "application/octet-stream");
    ASSERT_TRUE(upload) << httplib::to_string(upload.error());
    EXPECT_EQ(upload->status, 413) << upload->body;
    // A set's body is small.
    const std::string set = R"({"value":"Auto","save":true,"pad":")" + std::string(serve::kBodyBytes, 'x') + "\"}";
    auto big = Client()->Post("/api/items/0x10080003", set, "application/json");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    // The same body is no settings profile either. 413 instead of 400 shows that the size is
    // judged before the content.
    auto profile = Client()->Post("/api/profile", set, "application/json");
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->status, 413);
    // Nothing was kept: no capsule to update.
    EXPECT_TRUE(GetJson("/api/update")["capsule"].is_null());
    EXPECT_EQ(PostJson("/api/update", Json::object(), 400)["error"], "no capsule: upload one first");
}

TEST_F(ServeApi, BadRequestsAnswer400WithTheReason) {
    Start();
    struct Case {
        std::string path, body, reason;
    };
    // Each reason is a piece of text the error must contain, so it has to name the offending part
    // and not just fail. 1352 mV lies inside the range but off the grid: steps of 5 from 1000 give
    // 1350 and 1355. A set with neither save nor apply is an error, not a silent no-op, and "yes"
    // is not taken for true.
    const Case cases[] = {
        {"/api/items/0x10080003", "{\"value\": ", "not JSON"},
        {"/api/items/0x10080003", "[1, 2]", "not a JSON object"},
        {"/api/items/0x7F7F7F7F", R"({"value":"Auto","save":true})", "7F7F7F7F"},
        {"/api/items/No Such Item", R"({"value":"Auto","save":true})", "No Such Item"},
        {"/api/items/0x10080003", R"({"value":"Sometimes","save":true})", "Sometimes"},
        {"/api/items/0x10080003", R"({"value":"Auto"})", "neither save nor apply"},
        {"/api/items/0x10080003", R"({"value":"Auto","save":"yes"})", "\"save\" is true or false"},
        {"/api/items/0x10080003", R"({"raw":-1,"save":true})", "\"raw\""},
        {"/api/items/0x0302001B", R"({"value":"1352mV","apply":true})", "1352"},
        {"/api/items/0x06030012", R"({"value":1,"apply":true})", "read-only"},
        {"/api/items/0x030D0012", R"({"value":"offset=9999","apply":true})", "offset"},
        {"/api/profile", "{\"items\": 3}", "not a settings profile"},
        {"/api/profile", "nonsense", "not JSON"},
    };
    for (const Case &c : cases) {
        auto r = Client()->Post(c.path.c_str(), c.body, "application/json");
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->status, 400) << c.path << " " << c.body << ": " << r->body;
        // With exceptions off, a body that isn't JSON parses to a discarded value. contains() is
        // false on it, so the test fails with the body printed instead of throwing.
        const Json j = Json::parse(r->body, nullptr, false);
        ASSERT_TRUE(j.contains("error")) << r->body;
        EXPECT_NE(j["error"].get<std::string>().find(c.reason), std::string::npos) << c.body << ": " << j["error"];
    }
    // Reading an unknown item is a 400 as well, unlike an unknown route, which is a 404.
    EXPECT_NE(GetJson("/api/items/0x7F7F7F7F", 400)["error"].get<std::string>().find("7F7F7F7F"), std::string::npos);
}

TEST_F(ServeApi, TheCatalogueIsGroupedWithFamiliesAndControls) {
    Start();
    const Json groups = GetJson("/api/catalogue")["groups"];
    ASSERT_EQ(groups.size(), 10u);
    size_t items = 0;
    for (const Json &g : groups) {
        for (const Json &item : g["items"]) {
            ++items;
            // An item carries its own group number, which must agree with the group it is listed
            // under.
            EXPECT_EQ(item["group"]["number"], g["number"]);
            for (const char *key : {"id", "family", "control", "value", "marks", "status_name"})
                EXPECT_TRUE(item.contains(key)) << item["id"] << " " << key;
        }
    }
    // The sum over the groups is held against the registry, so an item left out of the grouping,
    // or listed in two groups, shows up here.
    EXPECT_EQ(items, session_->registry().size());
    struct Case {
        const char *id, *family, *control, *text, *unit;
    };
    // A null text means the value isn't compared for that row, only family, control and unit. The
    // unit "\xC2\xB0" "C" is split in two literals because C is a hex digit: written as one, the
    // escape would swallow it.
    const Case cases[] = {
        {kDramVoltage, "board voltage", "slider", "1.200 V", "mV"},
        {kFastBoot, "choice", "menu", "Auto", ""},
        {"0x06030012", "sensor", "readout", nullptr, "\xC2\xB0" "C"},
        {"0x030D0012", "internal voltage list", "form", "offset=0 mV, target=none, mode=adaptive", "mV"},
        {"0x040D002B", "fan multi-source switch", "form", nullptr, ""},
        {"0x040D007D", "fan low-speed switch", "form", "mode PWM", ""},
        {kCoreRatio, "ratio", "slider", "57 (5700 MHz at 100 MHz)", "ratio"},
    };
    for (const Case &c : cases) {
        const Json item = GetJson(std::string("/api/items/") + c.id);
        EXPECT_EQ(item["family"], c.family) << c.id;
        EXPECT_EQ(item["control"], c.control) << c.id;
        if (c.text) EXPECT_EQ(item["value"]["text"], c.text) << c.id;
        EXPECT_EQ(item["value"]["unit"], c.unit) << c.id;
    }
    const Json dram = GetJson(std::string("/api/items/") + kDramVoltage);
    // Whole objects are compared, so an extra or missing key in the range fails too, not only a
    // wrong number.
    EXPECT_EQ(dram["range"], Json({{"minimum", 1000}, {"maximum", 1800}, {"step", 5}, {"unit", "mV"},
                                   {"text", "range 1.000 V .. 1.800 V, step 5 mV"}}));
    const Json fast_boot = GetJson(std::string("/api/items/") + kFastBoot);
    EXPECT_EQ(fast_boot["choices"], Json::parse(R"([{"position":0,"label":"Disabled"},{"position":1,"label":"Auto"}])"));
}

TEST_F(ServeApi, ASetAnswersWithTheReadBackAndTellsWhenItDiffers) {
    Start();
    struct Case {
        const char *id;
        Json body;
        const char *readback;
        bool differs;
    };
    // The rows run in order on one board, each starting from what the last one left. A plain
    // number is in the item's unit (1350 is 1.350 V) or, for a menu, the choice's position (0 is
    // Disabled). "raw" counts steps from the minimum: 1000 + 40 * 5 = 1200 mV, read back as 1.200
    // V.
    const Case cases[] = {
        {kDramVoltage, {{"value", 1350}, {"apply", true}}, "1.350 V", false},
        {kDramVoltage, {{"value", "1.25V"}, {"apply", true}}, "1.250 V", false},
        {kDramVoltage, {{"raw", 40}, {"apply", true}}, "1.200 V", false},
        {kFastBoot, {{"value", 0}, {"save", true}}, "Disabled", false},
        {kFastBoot, {{"value", "Auto"}, {"save", true}}, "Auto", false},
        {"0x030D0012", {{"value", "offset=-50mV,mode=override"}, {"apply", true}},
         "offset=-50 mV, target=none, mode=override", false},
        {"0x040D002B", {{"value", "2=CPU,MotherBoard"}, {"apply", true}},
         "Chassis Fan 1: none; Chassis Fan 2: CPU, MotherBoard", false},
        // The processor keeps its ratio: what reads back is not what was asked.
        {kCoreRatio, {{"value", 60}, {"apply", true}}, "57 (5700 MHz at 100 MHz)", true},
    };
    for (const Case &c : cases) {
        const Json r = PostJson(std::string("/api/items/") + c.id, c.body);
        // ok is true even for the row whose value did not take. A caller has to look at "differs"
        // to learn that the setting isn't what was asked.
        EXPECT_TRUE(r["ok"].get<bool>()) << c.id << " " << r.dump();
        EXPECT_EQ(r["readback"]["value"]["text"], c.readback) << c.id << " " << c.body;
        EXPECT_EQ(r["differs"], c.differs) << c.id << " " << c.body;
        if (c.differs) {
            EXPECT_EQ(r["expected"], "60 (6000 MHz at 100 MHz)");
            EXPECT_EQ(r["message"], "\"Performance Core Ratio\" reads back 57 (5700 MHz at 100 MHz), not 60 (6000 MHz at 100 MHz)");
        }
        // Another client reads the same.
        EXPECT_EQ(GetJson(std::string("/api/items/") + c.id)["value"]["text"], c.readback) << c.id;
    }
    // Save and apply together go out as one request, with operation 3. The value sent is the step
    // count: (1350 - 1000) / 5 = 70.
    const Json sent = PostJson(std::string("/api/items/") + kDramVoltage, {{"value", 1350}, {"save", true}, {"apply", true}});
    EXPECT_EQ(sent["sent"], Json({{"value", 70}, {"operation", 3}, {"text", "1350mV"}}));
}

TEST_F(ServeApi, AProfileExportsAndImportsBack) {
    Start();
    // Exported before the change below, so importing it has exactly one difference to undo.
    const Json profile = GetJson("/api/profile");
    ASSERT_EQ(profile["format"], "brindlectl settings");
    ASSERT_FALSE(profile["items"].empty());
    PostJson(std::string("/api/items/") + kFastBoot, {{"value", "Disabled"}, {"save", true}});
    ASSERT_EQ(GetJson(std::string("/api/items/") + kFastBoot)["value"]["text"], "Disabled");
    const Json report = PostJson("/api/profile", profile);
    EXPECT_EQ(report["result"], "done") << report.dump();
    // Only Fast Boot is reported as changed: items that already hold the profile's value are not
    // counted.
    ASSERT_EQ(report["changed"].size(), 1u) << report.dump();
    EXPECT_EQ(GetJson(std::string("/api/items/") + kFastBoot)["value"]["text"], "Auto");
    // A refused profile changes nothing and says why.
    Json bad = profile;
    // Only the first entry is spoiled; the rest are still good. One unknown id is enough to refuse
    // the profile as a whole.
    bad["items"][0]["id"] = "0x7F7F7F7F";
    const Json refused = PostJson("/api/profile", bad, 400);
    EXPECT_EQ(refused["result"], "refused");
    EXPECT_NE(refused["error"].get<std::string>().find("nothing was changed"), std::string::npos);
}

TEST_F(ServeApi, SensorsComeOnceAVirtualSecond) {
    Start();
    const Json list = GetJson("/api/sensors");
    ASSERT_EQ(list["sensors"].size(), 12u);
    // The predicate sees the events collected so far and ends the read once it is true. Without
    // that the stream would go on sending rounds.
    const auto events = ReadEvents("/api/events", [](const std::vector<SseEvent> &e) { return e.size() >= 4; });
    ASSERT_GE(events.size(), 4u);
    uint64_t last = 0;
    for (const SseEvent &e : events) {
        ASSERT_EQ(e.name, "sensors");
        ASSERT_EQ(e.data["sensors"].size(), list["sensors"].size());
        const uint64_t t = e.data["t_ms"];
        // Zero marks the first event, which has nothing before it to compare with. The subtraction
        // is unsigned, so a clock that ran backwards would wrap to a huge number and fail the
        // upper bound.
        if (last) {
            // The tick moves the clock 1000 ms; the readings themselves take a few ticks of it.
            EXPECT_GE(t - last, 1000u);
            EXPECT_LT(t - last, 1100u);
        }
        last = t;
        for (const Json &s : e.data["sensors"]) EXPECT_TRUE(s["value"].is_number()) << s.dump();
    }
    // The history has the rounds so far.
    EXPECT_GE(GetJson("/api/sensors")["history"].size(), 4u);
}

TEST_F(ServeApi, ASetFromOneTabShowsInAnotherAtOnce) {
    Start();
    std::vector<SseEvent> seen;
    // The reader thread is the only writer of seen, and this thread doesn't touch it until after
    // join, so no lock is needed. The 5 second limit lets the thread end, and join return, even if
    // no change arrives.
    std::thread other([&] {
        seen = ReadEvents("/api/events", [](const std::vector<SseEvent> &e) {
            for (const SseEvent &x : e)
                if (x.name == "changed") return true;
            return false;
        }, std::chrono::seconds(5));
    });
    // The stream has to be open before the set is sent, or the change could pass before anyone
    // listens.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the other tab is listening
    // Taken after the sleep, so the second allowed below covers only the set and its delivery. A
    // reader that ran into its 5 second limit fails that bound as well.
    const auto started = std::chrono::steady_clock::now();
    PostJson(std::string("/api/items/") + kDramVoltage, {{"value", 1400}, {"apply", true}});
    other.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    const SseEvent *change = nullptr;
    // Points into seen, which doesn't change after the join. If there were several changes, the
    // last one is kept.
    for (const SseEvent &e : seen)
        if (e.name == "changed") change = &e;
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->data["id"], kDramVoltage);
    EXPECT_EQ(change->data["item"]["value"]["text"], "1.400 V");
}

// What one update left behind: the reply that started the job, its progress events in order of
// arrival, and the outcome, which stays null if the stream ended without one.
struct UpdateRun {
    Json job, outcome;
    std::vector<Json> progress;
};

class ServeUpdate : public ServeTest {
protected:
    // Uploads the capsule, keeps the check's verdict from the reply, then asks for the update
    // whatever the verdict says. That is how the tests of refused capsules get an outcome to look
    // at.
    UpdateRun Update(const std::vector<uint8_t> &capsule, Json &verdict) {
        UpdateRun run;
        auto up = Client()->Post("/api/capsule", reinterpret_cast<const char *>(capsule.data()), capsule.size(),
                                 "application/octet-stream");
        EXPECT_TRUE(up);
        // ASSERT macros return without a value and so can't be used in a function that returns
        // one. The check is an EXPECT with an early return, which also keeps the code below from
        // using an empty result.
        if (!up) return run;
        // The upload itself succeeds even when the capsule fails its check; the refusal is in the
        // verdict, not in the status.
        EXPECT_EQ(up->status, 200) << up->body;
        verdict = Json::parse(up->body);
        // 202 because the job goes on after the reply. Its number picks the event stream to
        // follow, and the outcome is the event that ends the read.
        run.job = PostJson("/api/update", Json::object(), 202);
        const auto events = ReadEvents("/api/update/events?job=" + std::to_string(run.job["job"].get<int>()),
                                       [](const std::vector<SseEvent> &e) { return !e.empty() && e.back().name == "outcome"; });
        for (const SseEvent &e : events) {
            EXPECT_EQ(e.data["job"], run.job["job"]);
            if (e.name == "progress") run.progress.push_back(e.data);
            if (e.name == "outcome") run.outcome = e.data;
        }
        return run;
    }
};

TEST_F(ServeUpdate, ProgressEndsAtTheBlockTotalAndTheFlashHoldsTheImage) {
    Start();
    const std::vector<uint8_t> before = OnBoard([] { return Flash(); });
    const std::vector<uint8_t> capsule = ChangedCapsule(before);
    Json verdict;
    const UpdateRun run = Update(capsule, verdict);
    ASSERT_TRUE(verdict["check"]["ok"].get<bool>()) << verdict.dump();
    const uint32_t total = verdict["check"]["blocks"];
    ASSERT_GT(total, 0u);
    // At least two events, so that progress is seen on the way and not only as a final report.
    ASSERT_GE(run.progress.size(), 2u);
    uint32_t last = 0;
    for (const Json &p : run.progress) {
        EXPECT_EQ(p["total"], total);
        // Progress may repeat a count but never go back. last ends as the final event's count,
        // which is then held against the total.
        EXPECT_GE(p["done"].get<uint32_t>(), last);
        last = p["done"];
    }
    EXPECT_EQ(last, total) << "the last progress event is at the block total";
    EXPECT_EQ(run.outcome["outcome"], "done") << run.outcome.dump();
    EXPECT_EQ(run.outcome["result_name"], "success");
    EXPECT_EQ(run.outcome["blocks"], total);
    const std::string backup = run.outcome["backup"];
    EXPECT_TRUE(std::filesystem::exists(backup)) << backup;
    // The flash holds the changed area; the backup holds what was there before.
    const std::vector<uint8_t> after = OnBoard([] { return Flash(); });
    // The capsule has a header before the image, so flash offset n is at kCapsuleHeaderSize + n in
    // it. The bytes compared are the ones ChangedCapsule flipped, so a flash left unwritten would
    // fail in each of the 16 blocks.
    for (uint32_t b = 0; b < kChangedBytes; b += kBlock)
        EXPECT_EQ(after[kChangedArea + b + 0x800], capsule[tools::kCapsuleHeaderSize + kChangedArea + b + 0x800]);
    const std::string saved = testsupport::Slurp(backup);
    // The backup is a plain image as long as the flash, with no header, so the same offset serves
    // for both sides of the comparison.
    ASSERT_EQ(saved.size(), before.size());
    EXPECT_EQ(std::memcmp(saved.data() + kChangedArea, before.data() + kChangedArea, kChangedBytes), 0);
    // The finished job can still be asked for after its stream has ended.
    const Json state = GetJson("/api/update");
    EXPECT_EQ(state["job"]["outcome"], "done");
    EXPECT_FALSE(state["job"]["running"].get<bool>());
}

TEST_F(ServeUpdate, ARefusedCheckWritesNothing) {
    // The capsule is well formed here; it is the board's own verification that is set to reject
    // it.
    Start({{"flash", {{"secure_flash", {{"verify", "reject"}}}}}});
    const std::vector<uint8_t> before = OnBoard([] { return Flash(); });
    Json verdict;
    const UpdateRun run = Update(ChangedCapsule(before), verdict);
    EXPECT_FALSE(verdict["check"]["ok"].get<bool>());
    EXPECT_EQ(verdict["check"]["verdict"], "refused");
    EXPECT_EQ(run.outcome["outcome"], "refused") << run.outcome.dump();
    EXPECT_NE(run.outcome["words"].get<std::string>().find("Nothing was written"), std::string::npos);
    // A refusal comes before the backup step, so there is no file to name, and no progress either.
    EXPECT_TRUE(run.outcome["backup"].is_null());
    EXPECT_TRUE(run.progress.empty());
    // Flash and request log are read in one go on the board's side. The log is checked as well
    // because an unchanged flash would not show a write that was asked for and failed. The return
    // value is there only to give OnBoard a result to hand back.
    OnBoard([&] {
        EXPECT_EQ(Flash(), before);
        for (const vboard::FlashRequest &r : vboard::Board::get().flash().requests) EXPECT_NE(r.command, 0x23);
        return 0;
    });
}

TEST_F(ServeUpdate, NotACapsuleIsRefusedBeforeTheModuleSeesIt) {
    Start();
    const std::vector<uint8_t> before = OnBoard([] { return Flash(); });
    std::vector<uint8_t> short_capsule = ChangedCapsule(before);
    // One byte short is enough: the length is wrong while all that is left of the content is still
    // good.
    short_capsule.resize(short_capsule.size() - 1);
    Json verdict;
    const UpdateRun run = Update(short_capsule, verdict);
    EXPECT_EQ(verdict["check"]["result_name"], "not a capsule");
    EXPECT_EQ(run.outcome["outcome"], "refused");
    OnBoard([&] {
        // Stricter than for a capsule the board rejects: here the request log must be empty, so
        // the length was judged without asking the board at all.
        EXPECT_TRUE(vboard::Board::get().flash().requests.empty());
        EXPECT_EQ(Flash(), before);
        return 0;
    });
}

TEST_F(ServeUpdate, AFlashThatWillNotProgramFailsAfterWritingBegan) {
    // Every program of the changed area's first sector fails.
    Start({{"flash", {{"faults", {{"program", {{std::to_string(kChangedArea / kBlock), -1}}}}}}}});
    const std::vector<uint8_t> before = OnBoard([] { return Flash(); });
    Json verdict;
    const UpdateRun run = Update(ChangedCapsule(before), verdict);
    // The check has to pass first, or the outcome would be a refusal and the write would never be
    // reached.
    ASSERT_TRUE(verdict["check"]["ok"].get<bool>());
    EXPECT_EQ(run.outcome["outcome"], "failed") << run.outcome.dump();
    EXPECT_EQ(run.outcome["result_name"], "ZEPH_ERR_FLASH_WRITE");
    EXPECT_NE(run.outcome["words"].get<std::string>().find("partial image"), std::string::npos);
    // The backup exists although the update failed: it is made before writing begins, so there is
    // an image to go back to.
    EXPECT_FALSE(run.outcome["backup"].is_null());
}

TEST_F(ServeUpdate, IdentityAndPolicy) {
    Start();
    const Json u = GetJson("/api/update");
    EXPECT_EQ(u["identity"]["ZEPH_mb"], "NOVA-RIDGE-X900Q-R-K2");
    EXPECT_EQ(u["identity"]["software_version"], 4);
    EXPECT_EQ(u["policy"]["caller_id"], 0x0100);
    // The limit told to clients is the same constant that the upload is held to, so a page can
    // turn down a file that is too big before sending it.
    EXPECT_EQ(u["policy"]["capsule_bytes"], serve::kCapsuleBytes);
    EXPECT_TRUE(u["policy"]["backup_before_update"].get<bool>());
}

// The server holds the state folder for its whole life: another run on the same folder
// waits, then is refused with the holder named; once the server stops it goes through.
TEST(ServeLock, ASecondRunOnTheSameStateIsRefusedNamingTheServer) {
    // mkdtemp writes the name it picked over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/brindle-serve-lock-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, state = dir + "/state";
    // Port 0 lets the system pick a free port, so runs side by side don't collide. The state
    // folder sits inside dir, so removing dir clears everything.
    const pid_t server = testsupport::StartTool(BRINDLECTL_PATH, {"serve", "--port", "0", "--state", state}, dir);
    ASSERT_GT(server, 0);
    // Cleans up on every way out, a failed ASSERT included. waitpid with WNOHANG gives 0 while the
    // server still runs, and only then is it killed and waited for; if it had already exited, that
    // same call has collected it.
    struct Reaper {
        pid_t pid;
        std::string dir;
        ~Reaper() {
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            // The error_code form doesn't throw on a failed removal, and an exception leaving a
            // destructor would end the test program.
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } reaper{server, dir};
    // Waits up to 300 * 50 ms = 15 s for the server to write its name in the lock file. A second
    // run started any earlier might take the lock first and turn the test round.
    for (int i = 0; i < 300 && testsupport::Slurp(state + "/lock").find("brindlectl serve") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The loop also ends when its time is up, so the lock is checked again before going on.
    ASSERT_NE(testsupport::Slurp(state + "/lock").find("brindlectl serve"), std::string::npos);

    const testsupport::ToolResult second =
        testsupport::SpawnTool(BRINDLECTL_PATH, {"--state", state, "get", "Fast Boot"}, dir, {});
    EXPECT_EQ(second.rc, tools::kExitCouldNotRun) << second.err;
    EXPECT_NE(second.err.find("brindlectl serve"), std::string::npos) << second.err;
    // The refusal goes to stderr alone; a script reading stdout gets nothing it could take for a
    // value.
    EXPECT_EQ(second.out, "");

    ASSERT_EQ(kill(server, SIGTERM), 0);
    // SIGTERM has to lead to an orderly exit with code 0, not to death by the signal.
    EXPECT_EQ(testsupport::WaitTool(server), 0);
    // WaitTool has collected the process, so its pid may be given to another one. Without this the
    // destructor could act on a stranger.
    reaper.pid = -1;
    // The same command as before, now with the holder gone, so the earlier refusal was due to the
    // lock and not to the arguments.
    const testsupport::ToolResult after =
        testsupport::SpawnTool(BRINDLECTL_PATH, {"--state", state, "get", "Fast Boot"}, dir, {});
    EXPECT_EQ(after.rc, 0) << after.err;
}

}  // namespace
}  // namespace servetest
