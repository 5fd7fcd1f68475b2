#!/usr/bin/env bash
# Runs every fuzz target of the given builds for SECONDS each (0: only the seeds and
# the regression inputs), then prints executions, executions per second and coverage
# per target. A crash leaves its input in build/<preset>/fuzz/crashes/<target>/ and
# fails the run; copy it to fuzz/regressions/<target>/ to keep it as a regression
# input (every run replays those first).
set -uo pipefail
seconds=$1; shift
status=0
printf '%-24s %-8s %10s %8s %6s %6s  %s\n' target build runs exec/s cov ft result
for build in "$@"; do
  list=$build/fuzz_targets.txt
  [ -f "$list" ] || { echo "no $list"; exit 1; }
  while read -r name exe seeds regressions; do
    work=$build/fuzz/work/$name; crashes=$build/fuzz/crashes/$name
    mkdir -p "$work" "$crashes" "$regressions"
    log=$build/fuzz/$name.log
    result=ok
    # Regression inputs first: each must run clean.
    if [ -n "$(ls -A "$regressions" 2>/dev/null | grep -v '^README')" ]; then
      if ! LD_LIBRARY_PATH=$build/lib "$exe" -runs=1 $(ls -d "$regressions"/* | grep -v /README) \
           >"$log.regressions" 2>&1; then
        result="regression failed (see $log.regressions)"; status=1
      fi
    fi
    LD_LIBRARY_PATH=$build/lib "$exe" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$crashes/" -timeout=25 -rss_limit_mb=3072 "$work" "$seeds" >"$log" 2>&1
    rc=$?
    [ $rc -ne 0 ] && { result="CRASH (see $log, input in $crashes)"; status=1; }
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n1 | cut -d' ' -f2)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n1 | cut -d' ' -f2)
    printf '%-24s %-8s %10s %8s %6s %6s  %s\n' "$name" "$(basename "$build")" "${runs:-?}" \
      "${speed:-?}" "${cov:-?}" "${ft:-?}" "$result"
  done <"$list"
done
exit $status
