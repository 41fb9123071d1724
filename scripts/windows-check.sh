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
