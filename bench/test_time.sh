#!/bin/sh
# How long CI's two commands take from a fresh clone on two cores: `make test`, then
# `make check-sanitize`, each with JOBS build jobs and pinned to the cores of
# TEST_TIME_CPUS (default 0,1; empty: not pinned); wall time and the CPU time
# (user + sys) of everything they ran. Then how long the test runs themselves take
# (`ctest -j2`, both Linux presets). Runs in a fresh clone under /tmp, of the committed
# state of this repository; writes the figures as JSON.
#   bench/test_time.sh OUT.json [JOBS]
set -eu
out=$1
jobs=${2:-2}
cpus=${TEST_TIME_CPUS-0,1}
repo=$(git rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse --short HEAD)
clone=$(mktemp -d /tmp/brindle-test-time.XXXXXX)
trap 'rm -rf "$clone"' EXIT
git clone -q "$repo" "$clone/src"
cd "$clone/src"
git checkout -q "$commit"
pin=""
[ -n "$cpus" ] && pin="taskset -c $cpus"
seconds() { date +%s.%N; }
# timed NAME COMMAND...: runs it, prints "WALL CPU" (seconds; CPU of all its children).
timed() {
  name=$1; shift
  python3 -c '
import resource, subprocess, sys, time
t = time.monotonic()
with open(sys.argv[1], "w") as log:
    subprocess.call(sys.argv[2:], stdout=log, stderr=subprocess.STDOUT)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.1f %.1f" % (time.monotonic() - t, r.ru_utime + r.ru_stime))' "$clone/$name.log" "$@"
}
# -i: a failing test does not cut the run short (the time is the whole run's); the
# failures are counted.
set -- $(timed make-test $pin make -i test JOBS="$jobs")
test_wall=$1 test_cpu=$2
set -- $(timed check-sanitize $pin make -i check-sanitize JOBS="$jobs")
sanitize_wall=$1 sanitize_cpu=$2
failed=$(cat "$clone/make-test.log" "$clone/check-sanitize.log" | grep -c '(Failed)' || true)
ctest_seconds() {
  s=$(seconds)
  ctest --preset "$1" -j2 >"$clone/ctest-$1.log" 2>&1 || true
  e=$(seconds)
  echo "$e - $s" | bc
}
x86=$(ctest_seconds x86)
x64=$(ctest_seconds x64)
tests_x86=$(grep -o 'out of [0-9]*' "$clone/ctest-x86.log" | grep -o '[0-9]*')
tests_x64=$(grep -o 'out of [0-9]*' "$clone/ctest-x64.log" | grep -o '[0-9]*')
mkdir -p "$(dirname "$out")"
cat >"$out" <<JSON
{"commit": "$commit", "make_jobs": $jobs, "cpus": "${cpus:-all}",
 "make_test_seconds": $test_wall, "make_test_cpu_seconds": $test_cpu,
 "check_sanitize_seconds": $sanitize_wall, "check_sanitize_cpu_seconds": $sanitize_cpu,
 "failed_tests": $failed,
 "ctest_j2_x86_seconds": $x86, "ctest_j2_x64_seconds": $x64,
 "tests_x86": $tests_x86, "tests_x64": $tests_x64, "date": "$(date -u +%Y-%m-%d)"}
JSON
cat "$out"
