#!/usr/bin/env bash
# Builds the Linux per-user installer (a self-extracting shell archive) and its detached
# Ed25519 signature, which the host checks before running a downloaded update.
#
#   VELMORA_BINARY       the built program (default build/release/velmora)
#   VELMORA_PACKAGE_DIR  output folder (default build/package)
#   VELMORA_SIGNING_KEY  PEM Ed25519 private key; never committed. Make one with
#                          openssl genpkey -algorithm ed25519 -out velmora-signing.pem
#                        and build the host with -DVELMORA_UPDATE_SIGNER=<printed hex key>.
#
# Output: velmora-setup.sh and velmora-setup.sh.sig (the raw 64-byte signature of the
# installer's bytes, as `openssl pkeyutl -sign -rawin` writes it), published side by side.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
binary=${VELMORA_BINARY:-build/release/velmora}
out_dir=${VELMORA_PACKAGE_DIR:-build/package}

[[ -x $binary ]] || { echo "no program at $binary (build it first)" >&2; exit 1; }
mkdir -p "$out_dir"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$binary" "$stage/velmora"
if compgen -G "icons/*.png" >/dev/null; then
  mkdir "$stage/icons"
  cp icons/*.png "$stage/icons/"
fi

installer="$out_dir/velmora-setup.sh"
{
  cat tools/package/installer-header.sh
  tar -czf - -C "$stage" --owner=0 --group=0 --numeric-owner .
} > "$installer.tmp"
chmod 755 "$installer.tmp"
mv -f "$installer.tmp" "$installer"
rm -f "$installer.sig"

if [[ -z ${VELMORA_SIGNING_KEY:-} ]]; then
  echo "warning: VELMORA_SIGNING_KEY not set: $installer is unsigned; hosts will refuse it as an update" >&2
  exit 0
fi
openssl pkeyutl -sign -rawin -inkey "$VELMORA_SIGNING_KEY" -in "$installer" -out "$installer.sig"
openssl pkey -in "$VELMORA_SIGNING_KEY" -pubout -out "$stage/public.pem"
openssl pkeyutl -verify -rawin -pubin -inkey "$stage/public.pem" -in "$installer" \
  -sigfile "$installer.sig" >/dev/null
public_hex=$(openssl pkey -pubin -in "$stage/public.pem" -outform DER | tail -c 32 | od -An -tx1 -v | tr -d ' \n')
echo "$installer (+ .sig) signed; VELMORA_UPDATE_SIGNER=$public_hex"
