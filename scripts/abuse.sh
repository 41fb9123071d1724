#!/usr/bin/env bash
# Hardening check of the loopback IPC server at full size: runs the real `talven --serve` under each
# attack (300 calls of a 10 MB item on one WebSocket, two 60 MiB requests of empty objects, eight
# unauthenticated 60 MB posts, 1100 idle connections under a 1024-descriptor limit) and prints peak
# memory, memory held afterwards, threads and the longest stall of another client. Figures only; the
# tests cover the same behaviour at small sizes.
#
# With --claude it also installs Claude Code from the npm registry into a temporary folder and runs the
# chat command-line test against its real argument parser.
#
# Usage: scripts/abuse.sh [--claude] [build folder] [attack ...]   (attacks: calls json body fds)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
with_claude=0
if [[ ${1:-} == --claude ]]; then
  with_claude=1
  shift
fi
build=${1:-${TALVEN_BUILD_DIR:-$root/build}}
shift || true
[[ -x $build/talven ]] || { echo "abuse: no talven executable in $build" >&2; exit 1; }

echo "== IPC server under abuse ($build/talven)"
python3 "$root/scripts/abuse.py" "$build/talven" "$@"

if ((with_claude)); then
  echo "== Chat command line against the real Claude Code argument parser"
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/talven-claude-XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  (cd "$scratch" && echo '{}' >package.json && npm install --no-audit --no-fund --silent @anthropic-ai/claude-code >/dev/null)
  TALVEN_REAL_CLAUDE="$scratch/node_modules/.bin/claude" \
    "$build/tests/test_chat" --gtest_filter='AgentCommandLine.*'
fi
