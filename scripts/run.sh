#!/usr/bin/env bash
# Builds and starts talven: the desktop window when a display is available, otherwise the backend with
# its UI served on loopback (open the printed address in a browser).
#
# Unless TALVEN_SERVICE_API_BASE is already set, the local account service (talven-service) is started
# first and talven is pointed at it, so signing in and cloud workspaces work without the hosted service.
# Its sessions and workspaces are kept in $TALVEN_SERVICE_STATE (default
# ${XDG_STATE_HOME:-~/.local/state}/talven-service/state.json). It is stopped when talven exits.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" -DTALVEN_BUILD_TESTS=OFF -DTALVEN_BUILD_BENCH=OFF
bin="$root/build"
# talven:// links (the sign-in redirect) open this build.
"$root/scripts/register-url-scheme.sh" "$bin/talven" || echo "Could not register the talven:// link handler." >&2

args=("$@")
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: serving the UI instead. Open the address below in a browser."
  args=(--serve "$@")
fi

if [ -n "${TALVEN_SERVICE_API_BASE:-}" ]; then
  exec "$bin/talven" "${args[@]}"
fi

state="${TALVEN_SERVICE_STATE:-${XDG_STATE_HOME:-$HOME/.local/state}/talven-service/state.json}"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/talven-run.XXXXXX")
service_pid=""
talven_pid=""
cleanup() {
  trap - EXIT INT TERM HUP
  if [ -n "$talven_pid" ] && kill -0 "$talven_pid" 2>/dev/null; then
    kill -TERM "$talven_pid" 2>/dev/null || true
    wait "$talven_pid" 2>/dev/null || true
  fi
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
    kill -TERM "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

"$bin/talven-service" --ready-file "$scratch/service.json" --state "$state" &
service_pid=$!
for _ in $(seq 1 200); do
  [ -s "$scratch/service.json" ] && break
  if ! kill -0 "$service_pid" 2>/dev/null; then
    echo "talven-service did not start" >&2
    exit 1
  fi
  sleep 0.05
done
url=$(sed -n 's/.*"url":"\([^"]*\)".*/\1/p' "$scratch/service.json")
if [ -z "$url" ]; then
  echo "talven-service did not report its address" >&2
  exit 1
fi
echo "Local account service: $url (sign-in page $url/auth/desktop-login)"
export TALVEN_SERVICE_API_BASE="$url"

set +e
"$bin/talven" "${args[@]}" &
talven_pid=$!
wait "$talven_pid"
status=$?
talven_pid=""
exit "$status"
