#!/usr/bin/env bash
# Compiles every Windows source with mingw-w64 and links the Windows platform layer, so the Windows code
# cannot rot while Linux is what runs here (see cmake/windows-check/CMakeLists.txt). Incremental: a
# second run recompiles only what changed. Usage: scripts/windows-check.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/windows-check}
command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
  { echo "windows-check: x86_64-w64-mingw32-g++-posix not found (package g++-mingw-w64-x86-64-posix)" >&2; exit 1; }
echo "== mingw-w64 compile check of the Windows sources"
cmake -S "$root/cmake/windows-check" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-check/toolchain.cmake" \
      -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$out" -j"$(nproc)"
echo "== mingw-w64: Windows sources compile and the platform layer links"

# The Windows tests run under Wine, in a Wine prefix of their own that is removed afterwards.
tests_exe="$out/windows_platform_tests.exe"
if [ -f "$tests_exe" ]; then
  command -v wine >/dev/null || { echo "windows-check: wine not found (package wine)" >&2; exit 1; }
  prefix=$(mktemp -d "${TMPDIR:-/tmp}/talven-wine.XXXXXX")
  # Wine keeps its server's socket folder (wine-XXXXXX) under TMPDIR and leaves it behind: inside the
  # prefix it goes with the prefix.
  mkdir "$prefix/tmp"
  export TMPDIR="$prefix/tmp"
  trap 'WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true; rm -rf "$prefix"' EXIT
  echo "== Windows tests under Wine"
  # No display, no Mono or Gecko prompts, no Wine debug chatter: only the tests' own output.
  set +e
  WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY="" \
    wine "$tests_exe" --gtest_brief=1 2>&1 | tee "$out/windows-tests.log"
  status=${PIPESTATUS[0]}
  set -e
  WINEPREFIX="$prefix" wineserver -w >/dev/null 2>&1 || true
  [ "$status" -eq 0 ] || { echo "windows-check: the Windows tests failed under Wine" >&2; exit 1; }
fi
