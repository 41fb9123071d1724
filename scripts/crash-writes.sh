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
# The long run works on copies of the programs, so that rebuilding meanwhile does not replace them under it.
frozen=$(mktemp -d)
trap 'rm -f "$log"; rm -rf "$frozen"' EXIT
cp "$build/talven" "$build/talven-service" "$build/tests/test_hardening" "$frozen/"
status=0
TALVEN_TEST_APP_BINARY="$frozen/talven" TALVEN_TEST_SERVICE_BINARY="$frozen/talven-service" \
TALVEN_CRASH_ROUNDS=$rounds "$frozen/test_hardening" \
  --gtest_filter='CrashDuringWrites.*' --gtest_brief=1 >"$log" 2>&1 || status=$?
grep -E '^(rounds|corrupt files|files with|state files|temporary files)' "$log" || true
if [[ $status -ne 0 ]]; then
  # The failure as the test reported it, with the seed that replays the run.
  grep -v -E '^\[ *(RUN|OK|==========|----------|PASSED) ' "$log" | tail -n 40
fi
exit $status
