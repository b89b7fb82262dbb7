#!/usr/bin/env bash
# Runs every benchmark of the Release build in $1 and prints one table of figures.
#   bash bench/run.sh BUILD_DIR [--update-readme]
# --update-readme (or BENCH_UPDATE_README=1) also writes the table into bench/README.md.
# BENCH_REPETITIONS (5), BENCH_E2E_RUNS (5 alternated rounds), BENCH_E2E_BYTES (4 MiB),
# BENCH_IDLE_SECONDS (10), BENCH_E2E_KEYS (25 key presses a round, idle and in a flood),
# BENCH_E2E_STREAMS (plain,bbs,flood,mixed) and BENCH_E2E_PEERS (urxvt,st,alacritty,kitty,
# konsole,qterminal,xfce4-terminal,xterm) tune it; BENCH_E2E_TIMEOUT (3600 s) bounds the
# end-to-end part; BENCH_PROFILE=0 leaves out the
# extra qilfen run per stream under perf (done when perf is installed). Progress goes to stderr; stdout
# carries only the table.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build-release}" && pwd)
update=${BENCH_UPDATE_README:-0}
for arg in "${@:2}"; do
  case $arg in
    --update-readme) update=1 ;;
    *) echo "unknown option $arg" >&2; exit 2 ;;
  esac
done
reps=${BENCH_REPETITIONS:-5}
out=$(mktemp -d /tmp/qilfen-bench.XXXXXX)
trap 'rm -rf "$out"' EXIT
[ -n "${BENCH_KEEP:-}" ] && trap 'cp -r "$out/." "$BENCH_KEEP"/ 2>/dev/null; rm -rf "$out"' EXIT
# Debian's interpreter: python3-xlib is installed for it, whatever else is first on PATH.
python=/usr/bin/python3
[ -x "$python" ] || python=python3

gbench=(--benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true
        --benchmark_min_time=0.1 --benchmark_out_format=json)

core=$build/bench/qilfen_core_bench
if [ ! -x "$core" ]; then
  echo "no $core: configure with -DQILFEN_BENCH=ON -DCMAKE_BUILD_TYPE=Release" >&2
  exit 1
fi
echo "== core throughput and decoding ($reps repetitions)" >&2
"$core" "${gbench[@]}" --benchmark_out="$out/core.json" >"$out/core.txt" 2>&1

paint=$build/bench/qilfen_paint_bench
if [ -x "$paint" ]; then
  echo "== painting through the window (offscreen)" >&2
  QT_QPA_PLATFORM=offscreen "$paint" "${gbench[@]}" --benchmark_out="$out/paint.json" \
    >"$out/paint.txt" 2>&1 || echo "paint benchmarks failed: $(tail -3 "$out/paint.txt")" >&2
fi

text=$build/bench/qilfen_text_bench
if [ -x "$text" ]; then
  echo "== capture log, screen text and history (offscreen)" >&2
  QT_QPA_PLATFORM=offscreen "$text" "${gbench[@]}" --benchmark_out="$out/text.json" \
    >"$out/text.txt" 2>&1 || echo "text benchmarks failed: $(tail -3 "$out/text.txt")" >&2
fi

# The program itself: wherever the build put it.
qilfen=$(find "$build" -maxdepth 3 -type f -name qilfen -perm -u+x 2>/dev/null | head -1)
if [ -n "$qilfen" ] && command -v Xvfb >/dev/null; then
  echo "== end to end beside other terminals, and idle, under Xvfb ($qilfen)" >&2
  # SIGTERM first: the script then ends every program it started.
  profile=()
  if [ "${BENCH_PROFILE:-1}" = 1 ] && command -v perf >/dev/null; then
    mkdir -p "$out/perf" && profile=(--profile "$out/perf")
  fi
  limits=()
  [ -x "$build/tools/replay/qilfen-replay" ] && limits+=(--replay "$build/tools/replay/qilfen-replay")
  [ -x "$build/bench/qilfen-bench-floor" ] && limits+=(--floor "$build/bench/qilfen-bench-floor")
  timeout -k 30 "${BENCH_E2E_TIMEOUT:-3600}" "$python" "$here/e2e.py" --qilfen "$qilfen" \
    --stream-tool "$build/bench/qilfen-bench-stream" --out "$out/e2e.json" "${limits[@]}" \
    --runs "${BENCH_E2E_RUNS:-5}" --bytes "${BENCH_E2E_BYTES:-4194304}" \
    --keys "${BENCH_E2E_KEYS:-25}" --idle-seconds "${BENCH_IDLE_SECONDS:-10}" \
    --streams "${BENCH_E2E_STREAMS:-plain,bbs,flood,mixed}" \
    --peers "${BENCH_E2E_PEERS:-urxvt,st,alacritty,kitty,konsole,qterminal,xfce4-terminal,xterm}" \
    --log "$out/e2e.log" "${profile[@]}" ||
    { echo "end to end incomplete; the programs said:" >&2; tail -5 "$out/e2e.log" >&2; }
else
  echo "== end to end skipped (no qilfen binary in $build, or no Xvfb)" >&2
fi

commit=$(git -C "$here/.." rev-parse --short HEAD 2>/dev/null || echo "?")
if [ -n "$(git -C "$here/.." status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  commit="$commit+changes"
fi
readme=()
[ "$update" = 1 ] && readme=(--readme "$here/README.md")
"$python" "$here/table.py" --core "$out/core.json" --paint "$out/paint.json" --text "$out/text.json" \
  --e2e "$out/e2e.json" \
  --commit "$commit" "${readme[@]}"
