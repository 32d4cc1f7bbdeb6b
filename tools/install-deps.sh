#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian 12 machine (as root),
# and only what is missing, so a second run costs a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev
  nlohmann-json3-dev libbrotli-dev libcurl4-openssl-dev libidn2-dev libssl-dev libsecret-1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dbus dbus-x11 imagemagick xdotool openssl xdg-utils openbox trayer x11-utils
  chromium nodejs npm
  fonts-noto-color-emoji
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node and npm may come from outside Debian's packages on this machine; keep those.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing packages (run as root or install them): ${missing[*]}" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# npm packages from the committed lock files; skipped when node_modules matches the lock.
for dir in web service tests/lib tests/e2e; do
  [[ -f $dir/package-lock.json ]] || continue
  stamp=$dir/node_modules/.velmora-lock
  if [[ ! -f $stamp ]] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    (cd "$dir" && npm ci --no-audit --no-fund)
    cp "$dir/package-lock.json" "$stamp"
  fi
done
