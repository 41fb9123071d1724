#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs the test suites: backend (ctest), UI
# (Vitest) and browser (node --test in Chromium), then runs each fuzz target for a few seconds (built with
# clang in build-fuzz/; scripts/fuzz.sh runs them longer). A failing suite does not stop the later ones: each
# suite's counts come from its own report, so all are counted and shown. At the end it prints one
# line per suite and the closing line "N passed, N failed" over all of them, and exits non-zero when any
# test failed or a suite could not report its counts. A failed build stops everything at once.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" -DTALVEN_BUILD_TESTS=ON -DTALVEN_BUILD_BENCH=ON
"$root/scripts/windows-check.sh"

reports="$root/build/test-reports"
rm -rf "$reports"
mkdir -p "$reports"

# Runs one suite; its output goes to the terminal and to <reports>/<name>.log. Never stops the script.
run_suite() {
  local name=$1
  shift
  echo "== $name tests"
  local code=0
  "$@" 2>&1 | tee "$reports/$name.log" || code=$?
  echo "$code" >"$reports/$name.exit"
}

run_suite backend bash -c "cd '$root/build' && ctest --output-on-failure -j'$(nproc)' --timeout 600 --output-junit '$reports/backend.xml'"
run_suite ui bash -c "cd '$root/ui' && npx vitest run --reporter=default --reporter=json --outputFile.json='$reports/ui.json'"
run_suite browser env TALVEN_E2E_TAP="$reports/browser.tap" "$root/e2e/run.sh"
run_suite fuzz "$root/scripts/fuzz.sh" --report "$reports/fuzz.txt" 10

# "<passed> <failed>" of each suite from its machine-readable report; none when the report is missing.
counts_backend() {
  [ -f "$reports/backend.xml" ] || return 0
  node -e '
    const xml = require("fs").readFileSync(process.argv[1], "utf8");
    const suite = xml.match(/<testsuite\b[^>]*>/);
    if (!suite) process.exit(0);
    const attr = (n) => Number((suite[0].match(new RegExp(`\\b${n}="(\\d+)"`)) || [0, 0])[1]);
    const failed = attr("failures") + attr("errors");
    console.log(`${attr("tests") - failed - attr("skipped") - attr("disabled")} ${failed}`);
  ' "$reports/backend.xml"
}
counts_ui() {
  [ -f "$reports/ui.json" ] || return 0
  node -e '
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    // A test file that fails to load has no tests of its own: count it as one failure.
    const broken = (r.testResults || []).filter((f) => f.status === "failed" && !(f.assertionResults || []).length).length;
    console.log(`${r.numPassedTests} ${r.numFailedTests + broken}`);
  ' "$reports/ui.json"
}
counts_browser() {
  [ -f "$reports/browser.tap" ] || return 0
  local pass fail cancelled
  pass=$(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$reports/browser.tap" | tail -1)
  fail=$(sed -n 's/^# fail \([0-9]*\)$/\1/p' "$reports/browser.tap" | tail -1)
  cancelled=$(sed -n 's/^# cancelled \([0-9]*\)$/\1/p' "$reports/browser.tap" | tail -1)
  [ -n "$pass" ] && [ -n "$fail" ] && echo "$pass $((fail + ${cancelled:-0}))"
  return 0
}

# One "test" per fuzz target: it passed when its run found no crash.
counts_fuzz() {
  [ -f "$reports/fuzz.txt" ] || return 0
  echo "$(grep -c '^PASS' "$reports/fuzz.txt" || true) $(grep -c '^FAIL' "$reports/fuzz.txt" || true)"
}

total_passed=0
total_failed=0
status=0
echo
echo "== Summary"
for suite in backend ui browser fuzz; do
  label=$suite
  [ "$suite" = ui ] && label=UI
  exit_code=$(cat "$reports/$suite.exit")
  counts=$("counts_$suite" || true)
  if [ -z "$counts" ]; then
    # No report: the runner itself failed (it could not start, or crashed). Count that as one failure.
    printf '%-8s no test counts (the runner exited with %s; see %s)\n' "$label" "$exit_code" "$reports/$suite.log"
    total_failed=$((total_failed + 1))
    status=1
    continue
  fi
  read -r passed failed <<<"$counts"
  if [ "$failed" -eq 0 ] && [ "$exit_code" -ne 0 ]; then
    # Every test passed but the runner still failed (a crash after the tests, a timed-out file): one failure.
    failed=1
  fi
  printf '%-8s %s passed, %s failed\n' "$label" "$passed" "$failed"
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  [ "$failed" -eq 0 ] || status=1
done
echo "$total_passed passed, $total_failed failed"
exit "$status"
