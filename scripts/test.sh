#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test suite. Fails when any test fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" -DTALVEN_BUILD_TESTS=ON -DTALVEN_BUILD_BENCH=ON
"$root/scripts/windows-check.sh"
echo "== Backend tests"
(cd "$root/build" && ctest --output-on-failure -j"$(nproc)" --timeout 600)
echo "== UI tests"
(cd "$root/ui" && npm test)
echo "== Browser tests"
"$root/e2e/run.sh"
echo "All tests passed."
