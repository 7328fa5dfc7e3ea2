#!/bin/sh
# Debian's luit (2.0), which knows code page 437, breaks x11-utils, which
# Chromium needs (the older luit in x11-utils has no CP437): for xterm behind
# luit in make test-terminals it is unpacked into DIR instead of installed.
# Usage: tools/setup/luit.sh DIR   (DIR/usr/bin/luit afterwards)
set -eu
dir=$1
[ -x "$dir/usr/bin/luit" ] && exit 0
command -v apt-get >/dev/null || { echo "luit: no apt-get to fetch Debian's luit" >&2; exit 0; }
download=$(mktemp -d)
trap 'rm -rf "$download"' EXIT
chmod 755 "$download"
if ! (cd "$download" && apt-get download luit >/dev/null 2>&1); then
    apt-get update -qq >/dev/null 2>&1 || true
    (cd "$download" && apt-get download luit >/dev/null 2>&1) ||
        { echo "luit: Debian's luit could not be fetched; xterm behind luit is skipped" >&2; exit 0; }
fi
mkdir -p "$dir"
dpkg-deb -x "$download"/luit_*.deb "$dir"
echo "luit: Debian's luit unpacked into $dir"
