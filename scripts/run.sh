#!/usr/bin/env bash
# Builds and starts talven: the desktop window when a display is available, otherwise the backend with
# its UI served on loopback (open the printed address in a browser).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" -DTALVEN_BUILD_TESTS=OFF -DTALVEN_BUILD_BENCH=OFF
bin="$root/build"
# talven:// links (the sign-in redirect) open this build.
"$root/scripts/register-url-scheme.sh" "$bin/talven" || echo "Could not register the talven:// link handler." >&2
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$bin/talven" "$@"
fi
echo "No display found: serving the UI instead. Open the address below in a browser."
exec "$bin/talven" --serve "$@"
