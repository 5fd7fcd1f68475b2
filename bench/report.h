// The rows both drivers write, in the shape of Google Benchmark's JSON output (a
// "benchmarks" list; each entry a name, iterations, cpu_time in a time unit and named
// counters), so that bench/table.py reads both widths the same way.
#ifndef BENCH_REPORT_H
#define BENCH_REPORT_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/workloads.h"

namespace bench {

// Driver calls as counters: "ports", "maps", "msrs", "smis", "wait_ms"; with a prefix
// ("needed_") for the numbers the hardware's protocol makes necessary.
inline void add_calls(std::map<std::string, double> &counters, const DriverCalls &c,
                      const std::string &prefix = "") {
    counters[prefix + "ports"] = double(c.ports);
    counters[prefix + "maps"] = double(c.mappings);
    counters[prefix + "msrs"] = double(c.msrs);
    counters[prefix + "smis"] = double(c.smis);
    counters[prefix + "wait_ms"] = double(c.wait_ms);
}

// One item kind of the catalogue, and what one GetItem of it must cost.
struct ItemKind {
    const char *kind;
    const char *label;
    uint32_t id;
    DriverCalls needed_first;  // the first GetItem after attach
    DriverCalls needed_again;  // every later one
};
extern const ItemKind kItemKinds[];
extern const size_t kItemKindCount;
// What attach of the whole catalogue must cost.
extern const DriverCalls kAttachNeeded;

}  // namespace bench

#endif
