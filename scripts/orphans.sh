#!/usr/bin/env bash
# Ends `talven --serve` with a dev server and a terminal running (a plain command, or one that daemonises
# with setsid) by quit_app, SIGTERM and SIGKILL, deletes the project while both run, cancels a deploy while
# ko runs and quits during a setup download, N times each (default 20), and prints how many processes of
# the application's tree were still alive 5 s later, which must be 0.
# TALVEN_BUILD_DIR=<dir> uses a build that already exists.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
repeat=${1:-20}
build=${TALVEN_BUILD_DIR:-}
if [ -z "$build" ]; then
  "$root/scripts/build.sh" -DTALVEN_BUILD_TESTS=ON >/dev/null
  build="$root/build"
fi
status=0
out=$("$build/tests/test_hardening" --gtest_filter='*ProcessTree*:NoOrphans.*' --gtest_repeat="$repeat" --gtest_brief=1 2>&1) || status=1
echo "$out" | grep -E 'Failure|still alive' >&2 || true
echo "$out" | awk -F': processes left: ' '/processes left/ { runs[$1]++; left[$1] += $2; all += $2 }
  END { for (k in runs) printf "%s: %d runs, processes left: %d\n", k, runs[k], left[k]; printf "processes left in all: %d\n", all }'
exit $status
