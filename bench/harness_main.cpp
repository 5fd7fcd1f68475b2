// The i386 driver: a small harness of our own (Debian has no 32-bit Google Benchmark).
// Each case runs its untimed preparation, then its timed call, until it has run at
// least kMinSeconds of timed CPU and kMinIterations times; it reports the mean CPU
// time of the calling thread per call. Writes JSON shaped like Google Benchmark's.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/report.h"
#include "bench/workloads.h"

namespace {

// measure() holds only the timed part against this; update_case() asks for twice as much.
constexpr double kMinSeconds = 0.5;
// Applies even once the CPU cap has passed, so a mean rests on at least three timed blocks.
constexpr int kMinIterations = 3;
// A case whose preparation dwarfs its call stops after this much CPU in all.
constexpr double kMaxCaseSeconds = 3.0;

// One row of the JSON output. cpu_ms is the mean per call, not a total; counters come out in key
// order.
struct Result {
    std::string name;
    long iterations = 0;
    double cpu_ms = 0;
    std::map<std::string, double> counters;
};

// Mean CPU seconds of `run`; `prepare` untimed before each call.
double measure(const std::function<void()> &prepare, const std::function<void()> &run, long &iterations) {
    double timed = 0;
    iterations = 0;
    const double start = bench::cpu_seconds();
    // Stops at 0.5 s timed or 3 s in all, whichever comes first, but not before the third round.
    // With 1 s of preparation and a 1 ms call, the cap ends the loop after three rounds.
    while ((timed < kMinSeconds && bench::cpu_seconds() - start < kMaxCaseSeconds) ||
           iterations < kMinIterations) {
        prepare();
        const double t0 = bench::cpu_seconds();
        run();
        timed += bench::cpu_seconds() - t0;
        ++iterations;
    }
    return timed / double(iterations);
}

// Exits the process at once. Results are written only at the end of main, so a failing case leaves
// no partial JSON.
void fail(const std::string &what) {
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::exit(1);
}

// Has its own loop instead of measure() because each round times two things, the update and then
// the floor, on the same buffers.
Result update_case(const std::string &tansy, bool changed) {
    bench::UpdateWorkload w(tansy, changed);
    Result r;
    r.name = std::string("update/") + (changed ? "changed" : "identical");
    double update = 0, floor = 0;
    long n = 0;
    // Only the update's time counts towards the 1 s goal, and no cap on total CPU applies here.
    while (update < 2 * kMinSeconds || n < kMinIterations) {
        w.prepare();
        const double t0 = bench::cpu_seconds();
        if (!w.run()) fail(r.name + ": the update module refused the capsule");
        const double t1 = bench::cpu_seconds();
        w.floor();
        const double t2 = bench::cpu_seconds();
        // Checked after t2, so the comparison of the whole image falls in neither time.
        if (!w.verify()) fail(r.name + ": the flash does not hold the capsule's image");
        update += t1 - t0;
        floor += t2 - t1;
        ++n;
    }
    r.iterations = n;
    r.cpu_ms = 1e3 * update / double(n);
    r.counters["floor_ms"] = 1e3 * floor / double(n);
    r.counters["ratio"] = update / floor;
    // verify() recounts from zero each round, so this is the last round's count and not a sum.
    r.counters["blocks_written"] = w.blocks_written();
    return r;
}

void write_json(const std::string &path, const std::vector<Result> &results) {
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (!f) fail("cannot write " + path);
    std::fprintf(f, "{\n  \"context\": {\"driver\": \"i386 harness\"},\n  \"benchmarks\": [\n");
    for (size_t i = 0; i < results.size(); ++i) {
        const Result &r = results[i];
        std::fprintf(f, "    {\"name\": \"%s\", \"iterations\": %ld, \"cpu_time\": %.6f, \"time_unit\": \"ms\"",
                     r.name.c_str(), r.iterations, r.cpu_ms);
        for (const auto &[k, v] : r.counters) std::fprintf(f, ", \"%s\": %.6f", k.c_str(), v);
        // JSON allows no comma after the last element.
        std::fprintf(f, "}%s\n", i + 1 < results.size() ? "," : "");
    }
    std::fprintf(f, "  ]\n}\n");
    std::fclose(f);
}

}  // namespace

int main(int argc, char **argv) {
    std::string out = "bench_x86.json", lib = BENCH_LIB_DIR;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--out=", 0) == 0) out = a.substr(6);
        else if (a.rfind("--filter=", 0) == 0) only = a.substr(9);
        else fail("usage: bench_x86 [--out=FILE] [--filter=PREFIX]");
    }
    const std::string brindle = lib + "/libBrindle.so", tansy = lib + "/libTansy32.so";
    // rfind limited to position 0 is a prefix test: "get/" selects all item rows, "update/c" only
    // the changed update.
    auto wanted = [&](const std::string &name) { return only.empty() || name.rfind(only, 0) == 0; };
    std::vector<Result> results;

    for (bool changed : {false, true})
        if (wanted(changed ? "update/changed" : "update/identical")) results.push_back(update_case(tansy, changed));

    if (wanted("attach")) {
        bench::AttachWorkload w(brindle);
        Result r;
        r.name = "attach";
        r.cpu_ms = 1e3 * measure([&] { w.prepare(); }, [&] { if (!w.run()) fail("attach failed"); }, r.iterations);
        // calls() covers the last run alone, so it compares directly with the needed numbers for
        // one attach.
        bench::add_calls(r.counters, w.calls());
        bench::add_calls(r.counters, bench::kAttachNeeded, "needed_");
        r.counters["registered"] = w.registered();
        results.push_back(r);
    }

    for (size_t k = 0; k < bench::kItemKindCount; ++k) {
        const bench::ItemKind &kind = bench::kItemKinds[k];
        // Cheap even when the filter skips both rows: the constructor only stores its arguments,
        // and prepare() loads the module.
        bench::ItemWorkload w(brindle, kind.id);
        for (bool again : {false, true}) {
            Result r;
            r.name = std::string("get/") + kind.kind + (again ? "/again" : "/first");
            if (!wanted(r.name)) continue;
            bench::DriverCalls calls;
            if (!again) {
                r.cpu_ms = 1e3 * measure([&] { w.prepare(); },
                                         [&] { if (!w.run()) fail(r.name + " failed"); },
                                         r.iterations);
                calls = w.calls();
            } else {
                // One untimed read on a fresh board uses up the first GetItem after attach, so the
                // timed ones are all later reads.
                w.prepare();
                w.run();
                // Many calls per timed block: one is far below the clock's resolution.
                constexpr int kBatch = 1000;
                // measure() returns seconds per block of 1000 calls, so a block of 0.002 s is
                // reported as 0.002 ms a call.
                r.cpu_ms = 1e3 / kBatch * measure([] {}, [&] {
                    for (int i = 0; i < kBatch; ++i)
                        if (!w.run()) fail(r.name + " failed");
                }, r.iterations);
                // From blocks to calls: three blocks become 3000 iterations.
                r.iterations *= kBatch;
                calls = w.calls();
            }
            bench::add_calls(r.counters, calls);
            r.counters["status"] = w.status();
            bench::add_calls(r.counters, again ? kind.needed_again : kind.needed_first, "needed_");
            results.push_back(r);
        }
    }
    write_json(out, results);
    return 0;
}
