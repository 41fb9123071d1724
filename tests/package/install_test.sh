#!/usr/bin/env bash
# Builds the Debian package from the build folder, unpacks it into a scratch root (dpkg -x: no system
# change) and checks that the unpacked talven runs on its own: it serves the UI and creates a project
# from the template it ships. Where the test may make a mount namespace (root), the source tree is
# hidden behind an empty folder while the unpacked executable runs, so nothing can come from it.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: install_test.sh BUILD_DIR}" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/talven-package.XXXXXX")
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$scratch" && cpack -G DEB -B "$scratch/out" --config "$build/CPackConfig.cmake" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack could not make the package"; }
deb=$(ls "$scratch"/out/talven_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no talven_*.deb was made"

depends=$(dpkg-deb -f "$deb" Depends)
for need in git xdg-utils libwebkit2gtk-4.1 libcurl libarchive; do
  grep -q "$need" <<<"$depends" || fail "Depends lacks $need: $depends"
done

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
[ -L "$root/usr/bin/talven" ] || fail "/usr/bin/talven is not a link"
[ -x "$root/usr/lib/talven/talven" ] || fail "the executable is missing"
[ -x "$root/usr/lib/talven/talven-service" ] || fail "the account service is missing"
[ -f "$root/usr/lib/talven/workspace-go/go.mod" ] || fail "the Go template is missing"
desktop="$root/usr/share/applications/dev.talven.desktop.desktop"
grep -q '^MimeType=x-scheme-handler/talven;' "$desktop" || fail "the desktop entry does not handle talven:// links"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop" || fail "invalid desktop entry"; fi
[ -f "$root/usr/share/icons/hicolor/scalable/apps/dev.talven.desktop.svg" ] || fail "the icon is missing"

mkdir -p "$scratch/data" "$scratch/home" "$scratch/empty" "$scratch/tmp" "$scratch/run"
run=("$root/usr/bin/talven" --serve --ready-file "$scratch/ready.json")
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
  run=(unshare -m sh -c 'mount --bind "$0" "$1" && shift && exec "$@"' "$scratch/empty" "$source_dir" "${run[@]}")
fi
# Its own temporary and runtime folders too: without them talven's single-instance folder lands in /tmp.
env -i PATH=/usr/bin:/bin HOME="$scratch/home" TALVEN_DATA_DIR="$scratch/data" TALVEN_HOME="$scratch/home" \
  XDG_DATA_HOME="$scratch/home/.local/share" XDG_CONFIG_HOME="$scratch/home/.config" \
  TMPDIR="$scratch/tmp" XDG_RUNTIME_DIR="$scratch/run" \
  "${run[@]}" >"$scratch/talven.log" 2>&1 &
pid=$!
for _ in $(seq 1 200); do
  [ -s "$scratch/ready.json" ] && break
  kill -0 "$pid" 2>/dev/null || { cat "$scratch/talven.log" >&2; fail "talven exited before it was ready"; }
  sleep 0.05
done
[ -s "$scratch/ready.json" ] || fail "talven wrote no ready file"
port=$(sed -n 's/.*"port": *\([0-9]*\).*/\1/p' "$scratch/ready.json")
token=$(sed -n 's/.*"token": *"\([0-9a-f]*\)".*/\1/p' "$scratch/ready.json")

page=$(curl -fsS "http://127.0.0.1:$port/")
grep -qi '<div id="root"' <<<"$page" || fail "the page served is not the UI: ${page:0:200}"
reply=$(curl -fsS -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
  -d '{"name":"Packaged App","template":"codex"}' "http://127.0.0.1:$port/ipc/create_project") ||
  { cat "$scratch/talven.log" >&2; fail "create_project failed"; }
grep -q '"ok"' <<<"$reply" || fail "create_project answered $reply"
[ -f "$scratch/data/projects/packaged-app/main.go" ] || fail "the project has no main.go: $reply"
echo "package ok: $(basename "$deb"), Depends: $depends"
