#!/usr/bin/env bash
# Attacks on the loopback server, with their figures: the Host x Origin x token x route matrix against a
# real `talven --serve` (the backend test AttackMatrix.*), then a real Chromium page on another loopback
# origin trying fetch, a form POST, images, WebSockets and a DNS-rebinding name
# (e2e/specs/attack-page.spec.mjs). Prints the accepted requests that should not be (goal 0), the answers a
# foreign page could read (goal 0) and the commands it made run (goal 0).
#
# Usage: scripts/attack-matrix.sh [build folder]   (default: build/, or TALVEN_BUILD_DIR)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${TALVEN_BUILD_DIR:-$root/build}}
[[ -x $build/tests/test_hardening ]] || { echo "attack-matrix: no tests/test_hardening in $build" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/talven-attacks.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== Host x Origin x token x route against talven --serve"
TMPDIR="$work" "$build/tests/test_hardening" --gtest_filter='AttackMatrix.*' | tee "$work/matrix.log" | grep -E '^attack matrix:|FAILED|accepted:|refused:' || true

echo "== A page on another loopback origin in Chromium"
(cd "$root/e2e" && [[ -d node_modules ]] || npm ci --no-audit --no-fund --loglevel=error)
mkdir -p "$work/home" "$work/tmp"
(cd "$root/e2e" && env TMPDIR="$work/tmp" HOME="$work/home" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
  TALVEN_BUILD_DIR="$build" TALVEN_ATTACK_REPORT="$work/page.json" \
  node --test --test-reporter=dot specs/attack-page.spec.mjs) || true
[[ -f $work/page.json ]] || { echo "attack-matrix: the browser attacks did not report" >&2; exit 1; }
node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  for (const a of r.results) console.log(`  ${a.name}: ${a.readable ? `read "${a.seen}"` : `nothing (${a.seen})`}`);
  console.log(`browser attacks: ${r.attempts} attempts, ${r.readable} answers readable beyond the refusal, ${r.commandsRun} commands run`);
' "$work/page.json"

matrix=$(sed -n 's/^attack matrix: .*, \([0-9]*\) accepted that should not be.*/\1/p' "$work/matrix.log")
page=$(node -e 'const r=JSON.parse(require("fs").readFileSync(process.argv[1],"utf8")); console.log(r.readable + r.commandsRun)' "$work/page.json")
echo "figure: accepted requests that should not be: ${matrix:-?}; foreign page answers read or commands run: $page"
[[ ${matrix:-1} == 0 && $page == 0 ]]
