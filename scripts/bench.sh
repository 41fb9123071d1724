#!/usr/bin/env bash
# Measures the performance figures and prints them as one table: figure, ours, the reference measured in
# the same run, the ratio, the goal, and whether it is met. Figures, not tests: nothing here decides the
# test command's pass or fail, and this script exits 0 whatever the figures are (non-zero only when it
# could not measure).
#
# Usage: scripts/bench.sh [--programs]
#   --programs  also runs every bench_* program of the build and prints its own output.
# Environment:
#   TALVEN_BUILD_DIR    an existing build to measure (default: builds everything into build/ first,
#                       with scripts/build.sh, which installs the Debian and npm packages it needs)
#   TALVEN_UI_DIR       a built UI folder served instead of the executable's packed copy
#   BENCH_REPEATS       launches of each window per figure (default 5, alternating, after a warm-up)
#   BENCH_IDLE_MINUTES  how long the project stays open for the idle memory figure (default 1; the goal
#                       is stated for 10: BENCH_IDLE_MINUTES=10 scripts/bench.sh)
#   BENCH_VERBOSE=1     per-launch times, memory per process and paint times on stderr
#   BENCH_SHOTS=DIR     saves the settled screen of every launch there as PNG
#   BENCH_FRAMES=DIR    saves every paint of every launch there as PNG (what "settled" waited for)
# bench/README.md says how each figure is taken.
#
# Each figure script under bench/figures/ (*.sh run with bash, *.mjs with node) prints one line per figure:
#   ROW<TAB>name<TAB>ours<TAB>reference<TAB>ratio<TAB>goal<TAB>pass|fail<TAB>unit or note
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
programs=0
[ "${1:-}" = "--programs" ] && programs=1

if [ -n "${TALVEN_BUILD_DIR:-}" ]; then
  build=$(cd "$TALVEN_BUILD_DIR" && pwd)
  "$root/scripts/install-deps.sh"
else
  "$root/scripts/build.sh" -DTALVEN_BUILD_TESTS=ON -DTALVEN_BUILD_BENCH=ON
  build=$root/build
fi
export TALVEN_BUILD_DIR=$build

# The reference programs, built with the toolkit and compiler the application is built with.
export BENCH_OUT=$root/build/bench-out
mkdir -p "$BENCH_OUT"
ref=$root/bench/reference
if [ ! -x "$BENCH_OUT/bare_window" ] || [ "$ref/bare_window.c" -nt "$BENCH_OUT/bare_window" ]; then
  # shellcheck disable=SC2046
  cc -O2 -o "$BENCH_OUT/bare_window" "$ref/bare_window.c" $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
fi
if [ ! -x "$BENCH_OUT/http_roundtrip" ] || [ "$ref/http_roundtrip.cpp" -nt "$BENCH_OUT/http_roundtrip" ]; then
  c++ -std=c++23 -O2 -o "$BENCH_OUT/http_roundtrip" "$ref/http_roundtrip.cpp" -pthread
fi
export BENCH_IDLE_MINUTES=${BENCH_IDLE_MINUTES:-1}

rows=$(mktemp)
trap 'rm -f "$rows" "$rows.out"' EXIT
status=0
for script in "$root"/bench/figures/*.sh "$root"/bench/figures/*.mjs; do
  [ -f "$script" ] || continue
  name=$(basename "$script")
  echo "== $name" >&2
  runner=bash
  [[ $script == *.mjs ]] && runner=node
  code=0
  "$runner" "$script" >"$rows.out" || code=$?
  grep -v '^ROW' "$rows.out" >&2 || true
  grep '^ROW' "$rows.out" >>"$rows" || true
  if [ "$code" -ne 0 ]; then
    printf 'ROW\t%s\t-\t-\t-\t-\tfail\tthe script failed (exit %s); see above\n' "$name" "$code" >>"$rows"
    status=1
  fi
done

echo
{
  printf 'figure\tours\treference\tratio\tgoal\tmet\tnote\n'
  grep '^ROW' "$rows" | cut -f2-
} | column -t -s $'\t'

if [ "$programs" = 1 ]; then
  for b in "$build"/bench/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b"
  done
fi
exit "$status"
