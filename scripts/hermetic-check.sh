#!/usr/bin/env bash
# Shows that the backend suite writes nothing outside its own folders: runs ctest in a private mount
# namespace where the system temporary folder /tmp is an empty, read-only file system (any test that
# writes there fails), with TMPDIR pointing at a fresh folder of its own, and lists what is left in that
# folder afterwards (each test program removes its sandbox, so it should be empty). Needs unshare(1) and
# the right to create a mount namespace (root, or a user namespace).
#
# Usage: scripts/hermetic-check.sh [extra ctest arguments, e.g. -j4 --repeat until-fail:3]
# TALVEN_BUILD_DIR=<dir> uses a build that already exists (default: <repo>/build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${TALVEN_BUILD_DIR:-$root/build}" && pwd)
# Beside the checkout, not inside it: the package test hides the source tree from the program it runs,
# and a TMPDIR inside the tree would be hidden with it.
scratch=$(mktemp -d "$(dirname "$root")/.talven-hermetic-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/tmp"
# Xvfb keeps its sockets in /tmp/.X11-unix whatever TMPDIR says; that one folder stays writable.
status=0
unshare --mount --propagation private bash -c '
  set -e
  mount -t tmpfs -o size=16m,mode=1777 tmpfs /tmp
  mkdir -m 1777 /tmp/.X11-unix
  mount -o remount,ro /tmp
  mount -t tmpfs -o size=16m,mode=1777 tmpfs /tmp/.X11-unix
  cd "$1"; shift
  TMPDIR="$0" ctest --output-on-failure "$@"
' "$scratch/tmp" "$build" "$@" || status=$?
left=$(find "$scratch/tmp" -mindepth 1 | head -n 20)
echo "system temporary folder: read-only for the whole run"
if [[ -z $left ]]; then
  echo "left in the run's TMPDIR: nothing"
else
  echo "left in the run's TMPDIR:"
  echo "$left"
  status=1
fi
exit $status
