#!/usr/bin/env bash
# Registers the executable as the handler of talven:// links for the current user, so the browser's
# redirect after sign-in (talven://auth?code=...) starts it; the running instance receives the link.
# Usage: scripts/register-url-scheme.sh /absolute/path/to/talven
set -euo pipefail
exe=${1:?usage: register-url-scheme.sh /absolute/path/to/talven}
case "$exe" in /*) ;; *) echo "register-url-scheme: the path must be absolute" >&2; exit 2 ;; esac
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
entry="dev.talven.desktop.desktop"
mkdir -p "$apps"
# Desktop entry quoting: inside double quotes, \ " ` $ are escaped with a backslash, and every backslash
# of the value is then doubled once more by the string rules.
quoted=$(printf '%s' "$exe" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g')
tmp=$(mktemp "$apps/.$entry.XXXXXX")
cat > "$tmp" <<DESKTOP
[Desktop Entry]
Type=Application
Name=talven
Comment=Build small Go web applications with an AI coding agent
Exec="$quoted" %u
Terminal=false
Categories=Development;
MimeType=x-scheme-handler/talven;
StartupWMClass=dev.talven.desktop
DESKTOP
chmod 0644 "$tmp"
mv -f "$tmp" "$apps/$entry"
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default "$entry" x-scheme-handler/talven
fi
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$apps" || true
fi
