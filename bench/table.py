#!/usr/bin/env python3
"""Prints the one table of `make bench` from the drivers' JSON files.

usage: table.py X64.json X86.json TEST_TIME.json [E2E.json]
"""
import json
import sys


def load(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def rows(doc):
    out = {}
    for b in (doc or {}).get("benchmarks", []):
        name = b.get("run_name") or b["name"]
        name = name.split("/min_time")[0]
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ms")]
        b["cpu_ms"] = b["cpu_time"] * scale
        out[name] = b
    return out


CALLS = [("ports", "ports"), ("maps", "maps"), ("msrs", "MSRs"), ("smis", "SMIs"), ("wait_ms", "wait ms")]


def calls(b, prefix=""):
    return "/".join("%d" % round(b.get(prefix + key, 0)) for key, _ in CALLS)


def main():
    x64, x86, tt = rows(load(sys.argv[1])), rows(load(sys.argv[2])), load(sys.argv[3])
    e2e = load(sys.argv[4]) if len(sys.argv) > 4 else None
    line = "-" * 100
    print(line)
    print("%-36s %-20s %-34s %6s %5s" % ("END TO END (wall ms, min/median/max)", "the tool", "its floor", "ratio", "goal"))
    print(line)
    for r in (e2e or {}).get("rows", []):
        t, f = r["tool"], r["floor"]
        span = lambda x: "%.1f/%.1f/%.1f" % (x["min_ms"], x["median_ms"], x["max_ms"])
        print("%-36s %-20s %-34s %6.2f %5.2f" % (r["name"], span(t), span(f) + " " + r["floor_short"], r["ratio"], r["goal"]))
        if "cpu_ratio" in r:
            print("%-36s %-20s %-34s %6.2f" % ("  CPU ms (user+system), median", "%.1f" % t["cpu_median_ms"],
                                               "%.1f" % f["cpu_median_ms"], r["cpu_ratio"]))
    if not e2e:
        print("not run")
    if e2e:
        print("(ratio: of the medians, %d runs each, in the same run; floors: bench_e2e_floor reads the" % e2e["rows"][0]["tool"]["runs"])
        print(" capsule and the saved flash, compares, copies 32 MiB and writes the state; --help is the tool's start-up)")
    print(line)
    print("%-52s %8s %9s %6s  %s" % ("UPDATE (check + update, 16 MiB capsule)", "CPU ms", "floor ms", "ratio", "blocks written"))
    print(line)
    for width, table, module in (("x86-64", x64, "Tansy64, Google Benchmark"), ("i386", x86, "Tansy32, own harness")):
        for case, what in (("update/identical", "identical image"), ("update/changed", "41 blocks changed")):
            b = table.get(case)
            label = "%s %s (%s)" % (width, what, module)
            if not b:
                print("%-52s %8s" % (label, "not run"))
                continue
            print("%-52s %8.2f %9.2f %6.2f  %d" % (label, b["cpu_ms"], b["floor_ms"], b["ratio"], b["blocks_written"]))
    print(line)
    print("%-44s %12s  %-22s %s" % ("ATTACH AND ITEMS (i386, Brindle)", "CPU us/call", "driver calls per call", "needed"))
    print("%-44s %12s  %-22s %s" % ("", "", "ports/maps/MSRs/SMIs/ms", "ports/maps/MSRs/SMIs/ms"))
    print(line)
    for name, b in x86.items():
        if not (name == "attach" or name.startswith("get/")):
            continue
        label = "attach, whole catalogue (%d registered)" % b.get("registered", 0) if name == "attach" else \
            "GetItem %s, %s" % (name.split("/")[1], "first after attach" if name.endswith("first") else "again")
        got, need = calls(b), calls(b, "needed_")
        extra = "" if got == need else "   <-- differs"
        print("%-44s %12.3f  %-23s %s%s" % (label, b["cpu_ms"] * 1e3, got, need, extra))
        if name.startswith("get/") and "status" in b and round(b["status"]) not in (1, 0x21):
            print("%-44s %12s  (answers status %d, ITEM_UNSUPPORTED: no read of its own)" % ("", "", round(b["status"])))
    print(line)
    print("BUILD AND TEST")
    print(line)
    if tt:
        print("%-44s %12.0f s  (CPU %.0f s; JOBS=%d, cores %s, fresh clone of %s, %s)" % ("make test from a clean build folder", tt["make_test_seconds"], tt.get("make_test_cpu_seconds", 0), tt["make_jobs"], tt.get("cpus", "all"), tt["commit"], tt["date"]))
        if "check_sanitize_seconds" in tt:
            print("%-44s %12.0f s  (CPU %.0f s; the same clone, after make test)" % ("make check-sanitize from a clean build folder", tt["check_sanitize_seconds"], tt["check_sanitize_cpu_seconds"]))
        print("%-44s %12d" % ("failed tests in the two runs", tt.get("failed_tests", 0)))
        print("%-44s %12.1f s  (%d tests)" % ("ctest -j2, x86 preset", tt["ctest_j2_x86_seconds"], tt["tests_x86"]))
        print("%-44s %12.1f s  (%d tests)" % ("ctest -j2, x64 preset", tt["ctest_j2_x64_seconds"], tt["tests_x64"]))
    else:
        print("make test timing not measured yet (make bench BENCH_TEST_TIME=refresh)")
    print(line)


if __name__ == "__main__":
    main()
