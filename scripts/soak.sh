#!/usr/bin/env bash
# Soak: a real `talven --serve` with a dev server, a terminal printing without pause, chat turns of the
# fake agent and a stream of IPC calls, for a chosen time; samples PSS, anonymous memory and open
# descriptors of the application's process tree and prints their growth from minute 5 (or halfway through
# a shorter run) to the end; anonymous memory and descriptors should stay within 5 %. The figure is taken
# with --minutes 60.
#
# Usage: scripts/soak.sh [--minutes M (default 2)] [--interval SECONDS (default 60)] [--baseline-minute B]
#                        [--strict (exit 1 when a judged figure grew more than 5 %)]
# TALVEN_BUILD_DIR=<dir> uses a build that already exists (default: <repo>/build). Exit code 77 (skipped)
# without Debian's golang-go.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TALVEN_BUILD_DIR:-$root/build}
[[ -x $build/talven ]] || { echo "soak: no talven executable in $build" >&2; exit 1; }
[[ -x /usr/lib/go/bin/go ]] || { echo "soak: Debian's golang-go is needed for the dev server" >&2; exit 77; }
exec python3 "$root/scripts/soak.py" "$build/talven" "$@"
