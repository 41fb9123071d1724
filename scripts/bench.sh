#!/usr/bin/env bash
# Builds the benchmarks and runs each one, printing its figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" -DTALVEN_BUILD_TESTS=ON -DTALVEN_BUILD_BENCH=ON
for b in "$root"/build/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
