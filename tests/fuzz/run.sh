#!/usr/bin/env bash
# Runs the libFuzzer targets of a QILFEN_FUZZ build, all at once, each for the given number
# of seconds, and prints a summary.
#
#   tests/fuzz/run.sh <builddir> <seconds> [target...]      (default: every target)
#   FUZZ_JOBS=N      worker processes in all (default: one per core), shared out among the
#                    targets; a target with two or more runs in libFuzzer's fork mode
#   FUZZ_FORK=N      workers for each target instead (overrides the share of FUZZ_JOBS)
#   FUZZ_UPDATE_CORPUS=1   also merge new coverage into the committed seed folders
#                          (minimised); off by default
#
# Each target works on its own copy of the corpus in <builddir>/fuzz-work/<target>/corpus,
# which grows from run to run, reading the committed seeds and stored crash inputs beside
# it. Crash inputs go to <builddir>/fuzz-work/<target>/crashes/; the exit status is 1 when
# any target found one (their paths are printed), 2 on a usage or build problem.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
all_targets=(interpreter hz_decode ini dump_reader device_path capture_log command_line telnet paste ansi)

if [ $# -lt 2 ]; then
  echo "usage: $0 <builddir> <seconds> [target...]" >&2
  exit 2
fi
build=$(cd "$1" 2>/dev/null && pwd) || { echo "no build folder $1" >&2; exit 2; }
seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")
case $seconds in '' | *[!0-9]*) echo "seconds must be a number: $seconds" >&2; exit 2 ;; esac

jobs=${FUZZ_JOBS:-$(nproc)}
[ "$jobs" -ge 1 ] 2>/dev/null || jobs=1
work=$build/fuzz-work
mkdir -p "$work"
# The INI and dump targets make their files here (tmpfs, where the settings file's fsync
# costs nothing), so whatever a crash leaves goes with it.
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=$work
scratch=$(mktemp -d "$shm/qilfen-fuzz-run.XXXXXX") || exit 2
export QILFEN_FUZZ_TMP=$scratch
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

pids=()
cleanup() {
  # Each job is a subshell running one fuzzer: stop the fuzzer, then the subshell.
  for p in "${pids[@]}"; do
    pkill -TERM -P "$p" 2>/dev/null
    kill "$p" 2>/dev/null
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

run_one() {
  local t=$1 bin=$build/tests/fuzz/fuzz_$1 dir=$work/$1
  mkdir -p "$dir/corpus" "$dir/crashes"
  local extra=()
  [ -f "$here/dict/$t.dict" ] && extra+=(-dict="$here/dict/$t.dict")
  [ "$fork" -gt 1 ] && extra+=(-fork="$fork")
  # New inputs go to the first folder only; the committed ones are read.
  "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=4096 \
    -use_value_profile=1 -print_final_stats=1 -artifact_prefix="$dir/crashes/" "${extra[@]}" \
    "$dir/corpus" "$here/corpus/$t" "$here/regressions/$t" >"$dir/log" 2>&1
  echo $? >"$dir/status"
}

missing=0
for t in "${targets[@]}"; do
  if [ ! -x "$build/tests/fuzz/fuzz_$t" ]; then
    echo "no fuzz target $build/tests/fuzz/fuzz_$t (configure with -DQILFEN_FUZZ=ON and clang)" >&2
    missing=1
  fi
done
[ $missing -eq 0 ] || exit 2

fork=${FUZZ_FORK:-$(( jobs / ${#targets[@]} ))}
[ "$fork" -ge 1 ] 2>/dev/null || fork=1
echo "fuzzing ${targets[*]} for ${seconds}s each, $fork worker(s) each; logs in $work/<target>/log"
for t in "${targets[@]}"; do
  rm -f "$work/$t/status"
  run_one "$t" &
  pids+=($!)
done
wait
pids=()

failed=0
printf '\n%-12s %-8s %12s %10s %8s %8s %8s\n' target result execs exec/s corpus cov ft
for t in "${targets[@]}"; do
  dir=$work/$t
  status=$(cat "$dir/status" 2>/dev/null || echo '?')
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$dir/log" | tail -1)
  # Fork mode prints no final stats: the last progress line has them.
  [ -n "$execs" ] || execs=$(sed -n 's/^#\([0-9]*\):.*/\1/p' <<<"$last")
  [ -n "$speed" ] || speed=$(sed -n 's/.* exec\/s:* \([0-9]*\).*/\1/p' <<<"$last")
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corpus=$(find "$dir/corpus" -type f | wc -l)
  result=ok
  [ "$status" = 0 ] || { result=FAILED; failed=1; }
  printf '%-12s %-8s %12s %10s %8s %8s %8s\n' "$t" "$result" "${execs:--}" "${speed:--}" \
    "$corpus" "${cov:--}" "${ft:--}"
done

for t in "${targets[@]}"; do
  dir=$work/$t
  [ "$(cat "$dir/status" 2>/dev/null)" = 0 ] && continue
  echo
  echo "== $t: exit status $(cat "$dir/status" 2>/dev/null), log $dir/log"
  grep -E 'check failed|ERROR: (AddressSanitizer|libFuzzer|LeakSanitizer)|runtime error|SUMMARY' \
    "$dir/log" | head -5
  grep -h 'Test unit written to' "$dir/log" | sed 's/.*Test unit written to /crash input: /'
done

if [ "${FUZZ_UPDATE_CORPUS:-0}" = 1 ]; then
  for t in "${targets[@]}"; do
    echo "merging new coverage of $t into $here/corpus/$t"
    "$build/tests/fuzz/fuzz_$t" -merge=1 -max_len=4096 "$here/corpus/$t" "$work/$t/corpus" \
      >"$work/$t/merge.log" 2>&1 || echo "merge of $t failed: $work/$t/merge.log"
  done
fi
exit $failed
