#!/usr/bin/env bash
# Runs every fuzz target of the given builds for SECONDS each (0: only the seeds and
# the regression inputs), each with its dictionary, then prints executions, executions
# per second and coverage per target, and the edges covered in the functions of the
# write path (FUZZ_FUNCTIONS) per target that holds them. FUZZ_JOBS targets run at a time (default 1). A crash leaves its input in
# build/<preset>/fuzz/crashes/<target>/ and fails the run; copy it to
# fuzz/regressions/<target>/ to keep it as a regression input (every run replays
# those first).
set -uo pipefail
seconds=$1; shift
jobs=${FUZZ_JOBS:-1}
functions=${FUZZ_FUNCTIONS:-RunUpdate WriteArea CheckCapsule VerifySkip EraseRange}
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# One target: its result line goes to $results/<n>.
run_one() {
  local n=$1 build=$2 name=$3 exe=$4 seeds=$5 regressions=$6 dict=$7
  local work=$build/fuzz/work/$name crashes=$build/fuzz/crashes/$name
  mkdir -p "$work" "$crashes" "$regressions"
  local log=$build/fuzz/$name.log result=ok
  # Regression inputs first: each must run clean.
  if [ -n "$(ls -A "$regressions" 2>/dev/null | grep -v '^README')" ]; then
    if ! LD_LIBRARY_PATH=$build/lib "$exe" -runs=1 $(ls -d "$regressions"/* | grep -v /README) \
         >"$log.regressions" 2>&1; then
      result="regression failed (see $log.regressions)"
    fi
  fi
  # libFuzzer takes -max_total_time=0 as no limit: 0 seconds is a pass over the corpus.
  local limit="-max_total_time=$seconds"
  [ "$seconds" = 0 ] && limit="-runs=0"
  local dict_flag=()
  [ -f "$dict" ] && dict_flag=(-dict="$dict")
  # No leak check per input: the targets that keep one board for every input grow its
  # logs, which starts the check at every input (fifty times slower).
  LD_LIBRARY_PATH=$build/lib "$exe" "$limit" -print_final_stats=1 -print_coverage=1 -detect_leaks=0 "${dict_flag[@]}" \
    -artifact_prefix="$crashes/" -timeout=25 -rss_limit_mb=3072 "$work" "$seeds" >"$log" 2>&1
  [ $? -ne 0 ] && result="CRASH (see $log, input in $crashes)"
  # Edges per function, from the final coverage report (COVERED_FUNC lines), for the
  # targets that reach any of them.
  local edges="" reached="" f e
  for f in $functions; do
    e=$(grep -a "COVERED_FUNC:.*[ :]$f(" "$log" | sed -n 's/.*edges: \([0-9]*\/[0-9]*\).*/\1/p' |
        awk -F/ '{c += $1; t += $2} END {if (t) print c "/" t}')
    [ -n "$e" ] && edges="$edges $f $e"
    case $e in [1-9]*) reached=1 ;; esac
  done
  [ -n "$reached" ] || edges=""
  local runs speed cov ft
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
  cov=$(grep -ao 'cov: [0-9]*' "$log" | tail -n1 | cut -d' ' -f2)
  ft=$(grep -ao 'ft: [0-9]*' "$log" | tail -n1 | cut -d' ' -f2)
  printf '%-24s %-8s %10s %8s %6s %6s  %s\n' "$name" "$(basename "$build")" "${runs:-?}" \
    "${speed:-?}" "${cov:-?}" "${ft:-?}" "$result" >"$results/$n"
  [ -n "$edges" ] && printf '    edges:%s\n' "$edges" >"$results/$n.edges"
}

n=0
for build in "$@"; do
  list=$build/fuzz_targets.txt
  [ -f "$list" ] || { echo "no $list"; exit 1; }
  while read -r name exe seeds regressions dict; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
    run_one "$(printf '%03d' $n)" "$build" "$name" "$exe" "$seeds" "$regressions" "$dict" &
    n=$((n + 1))
  done <"$list"
done
wait
printf '%-24s %-8s %10s %8s %6s %6s  %s\n' target build runs exec/s cov ft result
status=0
for f in "$results"/???; do
  cat "$f"
  [ -f "$f.edges" ] && cat "$f.edges"
  grep -q '  ok$' "$f" || status=1
done
exit $status
