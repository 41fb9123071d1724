#!/usr/bin/env bash
# Browser tests of the UI against the real `talven --serve` and `talven-service` from the build folder
# (TALVEN_BUILD_DIR, default build/), in Debian's Chromium driven by playwright-core.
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
node --test --test-concurrency=1 specs/*.spec.mjs
