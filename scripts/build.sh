#!/usr/bin/env bash
# Installs what the build needs and builds everything into build/ (the UI first, since the executable
# packs it). Usage: scripts/build.sh [extra cmake -D options]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
if [ -f "$root/ui/package.json" ]; then
  (cd "$root/ui" && npm ci --no-audit --no-fund --loglevel=error && npm run build)
fi
# ccache, when the machine has it, makes rebuilds in several work trees of one checkout cheap; the
# build does not need it.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}"
  # Debug builds hash the build folder by default, so no two work trees ever shared an object. The
  # only cost of sharing is a foreign compile folder recorded in the debug information.
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
fi
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
cmake --build "$root/build" -j"$(nproc)"
