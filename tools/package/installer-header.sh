#!/bin/sh
# Velmora per-user installer: this shell header followed by a tar.gz payload.
# Usage: sh velmora-setup.sh [--silent]
set -eu
silent=0
for arg in "$@"; do
  case $arg in
    --silent) silent=1 ;;
    *) echo "usage: $0 [--silent]" >&2; exit 2 ;;
  esac
done
[ -n "${HOME:-}" ] || { echo "HOME is not set" >&2; exit 1; }
dest="$HOME/.local/share/Velmora"
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
if [ "$silent" = 0 ]; then
  printf 'Install Velmora into %s? [Y/n] ' "$dest"
  read -r answer || answer=
  case $answer in [nN]*) exit 1 ;; esac
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
skip=$(awk '/^__VELMORA_PAYLOAD__$/ { print NR + 1; exit }' "$0")
tail -n +"$skip" "$0" | tar -xzf - -C "$work"

mkdir -p "$dest" "$apps"
# Beside, then renamed over: a running copy keeps its old file, a failed copy changes nothing.
cp "$work/velmora" "$dest/velmora.new"
chmod 755 "$dest/velmora.new"
mv -f "$dest/velmora.new" "$dest/velmora"
if [ -d "$work/icons" ]; then
  rm -rf "$dest/icons"
  cp -R "$work/icons" "$dest/icons"
fi

# Desktop-entry quoting: inside "...", escape \ " ` $ with a backslash.
exec_path=$(printf '%s' "$dest/velmora" | sed 's/[\\"`$]/\\&/g')
cat > "$apps/velmora.desktop.new" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Velmora
Comment=Velmora desktop client
Exec="$exec_path"
Icon=$dest/icons/128x128.png
Terminal=false
Categories=Network;InstantMessaging;
StartupWMClass=com.velmora.desktop.ostra
DESKTOP
mv -f "$apps/velmora.desktop.new" "$apps/velmora.desktop"
[ "$silent" = 1 ] || echo "Velmora installed in $dest"
# A per-user installer cannot install system packages: it names the missing ones (the window
# is the system's Chromium; without a colour emoji font every emoji shows as an empty box).
if ! command -v chromium >/dev/null 2>&1 && ! command -v chromium-browser >/dev/null 2>&1; then
  echo "Velmora needs the system package chromium to open its window" >&2
fi
if command -v fc-list >/dev/null 2>&1 && ! fc-list 2>/dev/null | grep -q 'Noto Color Emoji'; then
  echo "Velmora needs the system package fonts-noto-color-emoji to show emoji" >&2
fi
exit 0
__VELMORA_PAYLOAD__
