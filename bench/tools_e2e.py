#!/usr/bin/env python3
"""Times the tools end to end, as a user waits for them, against their floors, in one run.

usage: tools_e2e.py ROOT OUT.json [RUNS]

ROOT is the repository with its build folders (build/x64: tansyflash, libTansy64,
bench_e2e_floor; build/x86: brindlectl, libBrindle). Every row is RUNS runs of a
process (min/median/max of the wall time, and the median CPU time, user + system);
the ratio is of the medians (`cpu_ratio` of the CPU medians, the figure to read when
other work on the machine disturbs the wall time):
  - `tansyflash update` of a capsule identical to the flash and of one with 41 blocks
    changed, on a state folder as the tool keeps it (manifest store, backups; the
    update keeps a backup and reads the flash back), put back before every run, against
    bench_e2e_floor on the same files (read both, compare, copy, write the state), the
    two run by turns;
  - `brindlectl get "Fast Boot"` and `brindlectl list` on that state folder against the
    tool's own `--help` (its start-up).
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HEADER = 0x1000  # the capsule header before the ROM image


def changed_blocks():
    """The 41 blocks the in-process bench changes (bench/workloads.cpp)."""
    out, at = [], 0x591000
    while len(out) < 41 and at < 0x1000000:
        in_volumes = 0x590000 <= at < 0x1000000
        in_us_main = 0x690000 <= at < 0x6D0000
        identity = 0xF00000 <= at < 0xF01000
        if in_volumes and not in_us_main and not identity and at % 0x10000:
            out.append(at)
        at += 0x3B000
    return out


def timed(cmd, env, before=None):
    """Wall seconds and CPU seconds (user + system, all its threads) of one run of cmd
    (before() runs untimed first)."""
    if before:
        before()
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = p.stderr.read()
    _, status, usage = os.wait4(p.pid, 0)
    t1 = time.perf_counter()
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        raise SystemExit("%s failed (%d): %s" % (" ".join(cmd), p.returncode, err.decode()[-400:]))
    return t1 - t0, usage.ru_utime + usage.ru_stime


def summary(runs_done):
    t = sorted(wall for wall, _ in runs_done)
    cpu = statistics.median(c for _, c in runs_done)
    return {"min_ms": 1e3 * t[0], "median_ms": 1e3 * statistics.median(t), "max_ms": 1e3 * t[-1],
            "runs": len(runs_done), "cpu_median_ms": 1e3 * cpu}


def series(cmd, env, runs, before=None):
    timed(cmd, env, before)  # warm the page cache and the loader
    return summary([timed(cmd, env, before) for _ in range(runs)])


def paired(cmd, ref, env, runs, before=None):
    """The tool and its floor run by turns, so that both see the same state of the machine
    (its page cache, its disk's write-back, other work)."""
    timed(cmd, env, before)
    timed(ref, env, before)
    a, b = [], []
    for _ in range(runs):
        a.append(timed(cmd, env, before))
        b.append(timed(ref, env, before))
    return summary(a), summary(b)


def flash_file(state):
    manifest = json.load(open(os.path.join(state, "state.json")))
    return os.path.join(state, manifest["files"]["flash"]["file"])


def main():
    root, out_path = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 11
    x64, x86 = os.path.join(root, "build/x64"), os.path.join(root, "build/x86")
    env64 = dict(os.environ, LD_LIBRARY_PATH=os.path.join(x64, "lib"))
    env86 = dict(os.environ, LD_LIBRARY_PATH=os.path.join(x86, "lib"))
    tansyflash = [os.path.join(x64, "bin/tansyflash"), "--lib", os.path.join(x64, "lib/libTansy64.so")]
    brindlectl = [os.path.join(x86, "bin/brindlectl")]
    floor = os.path.join(x64, "bin/bench_e2e_floor")

    work = tempfile.mkdtemp(prefix="bench-e2e-")
    try:
        pristine, state = os.path.join(work, "pristine"), os.path.join(work, "state")
        rom = os.path.join(work, "rom.bin")
        # The board's own image, and capsules of it.
        subprocess.run(tansyflash + ["--state", pristine, "--quiet", "read", rom], env=env64, check=True,
                       stdout=subprocess.DEVNULL)
        image = bytearray(open(rom, "rb").read())
        caps = {}
        for case in ("identical", "changed"):
            if case == "changed":
                for block in changed_blocks():
                    for i in range(0x800, 0x810):
                        image[block + i] ^= 0xA5
            src = os.path.join(work, case + ".bin")
            open(src, "wb").write(image)
            caps[case] = os.path.join(work, case + ".cap")
            subprocess.run(tansyflash + ["make-capsule", src, caps[case]], env=env64, check=True,
                           stdout=subprocess.DEVNULL)

        # A state folder as a user has it: one update done (the flash saved, a backup kept).
        subprocess.run(tansyflash + ["--state", pristine, "--quiet", "update", caps["identical"]], env=env64,
                       check=True, stdout=subprocess.DEVNULL)

        def put_back():
            shutil.rmtree(state, ignore_errors=True)
            shutil.copytree(pristine, state, copy_function=shutil.copy2)

        put_back()
        flash = flash_file(state)
        rows = []
        for case, what in (("identical", "identical image"), ("changed", "41 blocks changed")):
            tool, ref = paired(tansyflash + ["--state", state, "--quiet", "update", caps[case]],
                               [floor, caps[case], flash], env64, runs, put_back)
            rows.append({"name": "tansyflash update, " + what, "tool": tool, "floor": ref,
                         "floor_name": "read, compare, copy, write (bench_e2e_floor)", "floor_short": "floor",
                         "ratio": tool["median_ms"] / ref["median_ms"],
                         "cpu_ratio": tool["cpu_median_ms"] / ref["cpu_median_ms"], "goal": 1.25})
        put_back()
        help_row = series(brindlectl + ["--help"], env86, runs)
        for args, what in ((["get", "Fast Boot"], 'brindlectl get "Fast Boot"'), (["list"], "brindlectl list")):
            tool = series(brindlectl + ["--state", state] + args, env86, runs)
            rows.append({"name": what, "tool": tool, "floor": help_row, "floor_name": "brindlectl --help", "floor_short": "--help",
                         "ratio": tool["median_ms"] / help_row["median_ms"],
                         "cpu_ratio": tool["cpu_median_ms"] / help_row["cpu_median_ms"], "goal": 2.0})
        json.dump({"rows": rows}, open(out_path, "w"), indent=1)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
