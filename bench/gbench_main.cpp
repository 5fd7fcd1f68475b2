// The x86-64 driver: Google Benchmark over the update workloads (Tansy64). Each
// iteration prepares untimed, then times the check and the update, then the floor on
// the same buffers; the counters give both means and their ratio.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/workloads.h"

namespace {

void Update(benchmark::State &state, bool changed) {
    bench::UpdateWorkload w(BENCH_LIB_DIR "/libTansy64.so", changed);
    double update = 0, floor = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.prepare();
        state.ResumeTiming();
        const double t0 = bench::cpu_seconds();
        const bool ok = w.run();
        const double t1 = bench::cpu_seconds();
        state.PauseTiming();
        w.floor();
        const double t2 = bench::cpu_seconds();
        if (!ok || !w.verify()) {
            state.SkipWithError("the update did not leave the capsule's image in the flash");
            break;
        }
        update += t1 - t0;
        floor += t2 - t1;
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    if (n == 0 || floor == 0) return;
    state.counters["floor_ms"] = 1e3 * floor / n;
    state.counters["ratio"] = update / floor;
    state.counters["blocks_written"] = w.blocks_written();
}

}  // namespace

BENCHMARK_CAPTURE(Update, identical, false)->Name("update/identical")->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(Update, changed, true)->Name("update/changed")->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
