#!/bin/sh
# How long `make test` takes from a clean build folder, and how long the test runs
# themselves take on 2 cores (`ctest -j2`, both Linux presets). Runs in a fresh clone
# under /tmp, of the committed state of this repository; writes the figures as JSON.
#   bench/test_time.sh OUT.json [JOBS]
set -eu
out=$1
jobs=${2:-4}
repo=$(git rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse --short HEAD)
clone=$(mktemp -d /tmp/brindle-test-time.XXXXXX)
trap 'rm -rf "$clone"' EXIT
git clone -q "$repo" "$clone/src"
cd "$clone/src"
git checkout -q "$commit"
seconds() { date +%s.%N; }
t0=$(seconds)
# -i: a failing test does not cut the run short (the time is the whole run's); the
# failures are counted.
make -i test JOBS="$jobs" >"$clone/make-test.log" 2>&1
t1=$(seconds)
failed=$(grep -c '(Failed)' "$clone/make-test.log" || true)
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
{"commit": "$commit", "make_test_seconds": $(echo "$t1 - $t0" | bc), "make_jobs": $jobs,
 "failed_tests": $failed,
 "ctest_j2_x86_seconds": $x86, "ctest_j2_x64_seconds": $x64,
 "tests_x86": $tests_x86, "tests_x64": $tests_x64, "date": "$(date -u +%Y-%m-%d)"}
JSON
cat "$out"
