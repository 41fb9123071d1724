#!/usr/bin/env bash
# Extracts every hostile archive of the extractor tests (N times, default 1) and prints the bytes they
# wrote outside their destination, which must be 0. TALVEN_BUILD_DIR=<dir> uses a build that already exists.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
repeat=${1:-1}
build=${TALVEN_BUILD_DIR:-}
if [ -z "$build" ]; then
  "$root/scripts/build.sh" -DTALVEN_BUILD_TESTS=ON >/dev/null
  build="$root/build"
fi
out=$("$build/tests/test_setup" --gtest_filter='*Hostile*' --gtest_repeat="$repeat" --gtest_brief=1 2>&1) || {
  echo "$out" | grep -vE '^\[20' >&2
  exit 1
}
echo "$out" | awk -F': ' '/bytes written outside the destination/ { cases++; total += $3 }
  END { printf "hostile archives extracted: %d\nbytes written outside the destination: %d\n", cases, total }'
