#!/usr/bin/env bash
# Browser tests of the UI against the real `talven --serve` and `talven-service` from the build folder
# (TALVEN_BUILD_DIR, default build/), in Debian's Chromium driven by playwright-core. With TALVEN_E2E_TAP
# set, a TAP report is written to that file as well (scripts/test.sh reads its counts from it).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -x /usr/bin/chromium ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends chromium
fi
cd "$here"
npm ci --no-audit --no-fund --loglevel=error

# The tests, the programs they start and Chromium work in a private folder of this run: their own
# temporary folder, HOME and XDG folders, and no desktop session bus. It goes when the run ends.
sandbox=$(mktemp -d "${TMPDIR:-/tmp}/talven-e2e.XXXXXX")
trap 'chmod -R u+w "$sandbox" 2>/dev/null; rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/tmp" "$sandbox/home/.config" "$sandbox/home/.local/share" "$sandbox/home/.cache" "$sandbox/run"
chmod 700 "$sandbox/run"

reporters=(--test-reporter=spec --test-reporter-destination=stdout)
if [ -n "${TALVEN_E2E_TAP:-}" ]; then
  reporters+=(--test-reporter=tap --test-reporter-destination="$TALVEN_E2E_TAP")
fi
env TMPDIR="$sandbox/tmp" HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/home/.config" \
  XDG_DATA_HOME="$sandbox/home/.local/share" XDG_CACHE_HOME="$sandbox/home/.cache" XDG_RUNTIME_DIR="$sandbox/run" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$sandbox/run/no-session-bus" \
  node --test --test-concurrency=1 "${reporters[@]}" specs/*.spec.mjs
