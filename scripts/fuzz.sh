#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, with clang, in a build folder of their own) and runs each one for
# the given number of seconds, starting from its committed seed corpus. Prints, per target, the CPU time
# it used (minutes), its runs and its crashes, then the totals. A crash's input is kept under
# <build>/crashes/<target>/ for replay (`<build>/fuzz/fuzz_<target> <file>`). Exits non-zero on a crash.
#
# Usage: scripts/fuzz.sh [--build-dir DIR] [--report FILE] [seconds per target (default 60)] [target ...]
# --report writes one line per target, "PASS <target>" or "FAIL <target>" (scripts/test.sh counts them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
report=""
while [[ ${1:-} == --* ]]; do
  case $1 in
    --build-dir) build=$2; shift 2 ;;
    --report) report=$2; shift 2 ;;
    *) echo "fuzz: unknown option $1" >&2; exit 2 ;;
  esac
done
seconds=${1:-60}
shift || true

clangxx=$(command -v clang++-16 || true)
[[ -n $clangxx ]] || { echo "fuzz: clang++-16 is missing (scripts/apt-packages.txt lists it)" >&2; exit 1; }
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
nice cmake -S "$root" -B "$build" -DTALVEN_BUILD_FUZZERS=ON -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER="$clangxx" "${launcher[@]}" -DTALVEN_WITH_WINDOW=OFF >/dev/null
nice cmake --build "$build" -j2

# Readable stack traces in crash reports.
for s in /usr/bin/llvm-symbolizer-16 /usr/bin/llvm-symbolizer-14 /usr/bin/llvm-symbolizer; do
  [[ -x $s ]] && { export ASAN_SYMBOLIZER_PATH=$s; break; }
done

targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in "$root"/fuzz/targets/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

# Every run works in a private folder: the targets' scratch files, the corpus they grow, their logs.
work=$(mktemp -d "${TMPDIR:-/tmp}/talven-fuzz.XXXXXX")
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
[[ -n $report ]] && : >"$report"

total_cpu=0
total_crashes=0
printf '%-18s %12s %12s %8s\n' target CPU-minutes runs crashes
for t in "${targets[@]}"; do
  exe="$build/fuzz/fuzz_$t"
  [[ -x $exe ]] || { echo "fuzz: no target $t" >&2; exit 2; }
  mkdir -p "$work/$t/corpus" "$work/$t/tmp" "$build/crashes/$t"
  # CPU time of the fuzzing process, from the kernel's own accounting (user + system, in seconds).
  code=0
  /usr/bin/time -f '%U %S' -o "$work/$t/cpu" env TMPDIR="$work/$t/tmp" nice "$exe" \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$build/crashes/$t/" "$work/$t/corpus" "$root/fuzz/corpus/$t" >"$work/$t/log" 2>&1 || code=$?
  cpu=$(awk 'END { printf "%.2f", ($1 + $2) / 60 }' "$work/$t/cpu")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/log" | tail -1)
  crashes=0
  if ((code != 0)); then
    crashes=1
    echo "---- $t crashed (exit $code); input kept in $build/crashes/$t/" >&2
    grep -E 'ERROR|SUMMARY|==[0-9]+==|^#[0-9]+ |runtime error|abort|accepted|cannot|fail' "$work/$t/log" | head -40 >&2 || true
  fi
  printf '%-18s %12s %12s %8s\n' "$t" "$cpu" "${runs:-0}" "$crashes"
  total_cpu=$(awk -v a="$total_cpu" -v b="$cpu" 'BEGIN { printf "%.2f", a + b }')
  total_crashes=$((total_crashes + crashes))
  [[ -n $report ]] && echo "$([[ $crashes == 0 ]] && echo PASS || echo FAIL) $t" >>"$report"
done
echo "fuzzing: ${#targets[@]} targets, $total_cpu CPU-minutes, crashes $total_crashes"
((total_crashes == 0))
