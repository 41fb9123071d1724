#!/usr/bin/env bash
# Kills `talven --serve` with SIGKILL in the middle of a burst of state saves (preferences, recovery,
# projects, sign-in, setup status), N rounds on one data folder (default 10000), and prints how many
# state files were left corrupt and the rounds per second.
# TALVEN_CRASH_SEED=<n> replays a run; TALVEN_BUILD_DIR=<dir> uses a build that already exists.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-10000}
build=${TALVEN_BUILD_DIR:-}
if [ -z "$build" ]; then
  "$root/scripts/build.sh" -DTALVEN_BUILD_TESTS=ON >/dev/null
  build="$root/build"
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
TALVEN_CRASH_ROUNDS=$rounds "$build/tests/test_hardening" \
  --gtest_filter='CrashDuringWrites.*' --gtest_brief=1 >"$log" 2>&1 || status=$?
grep -E '^(rounds|corrupt files|files with|state files)' "$log" || true
if [[ $status -ne 0 ]]; then
  # The failure as the test reported it, with the seed that replays the run.
  grep -v -E '^\[ *(RUN|OK|==========|----------|PASSED) ' "$log" | tail -n 40
fi
exit $status
