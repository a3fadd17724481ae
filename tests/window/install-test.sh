#!/usr/bin/env bash
# `cmake --install` of the build under a scratch prefix: the program, a desktop entry
# that starts it with the chosen files, and the icon.
#   install-test.sh BUILD_DIR
set -euo pipefail
build="$1"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

program="$prefix/bin/Bexmoor"
entry="$prefix/share/applications/bexmoor.desktop"
icon="$prefix/share/icons/hicolor/512x512/apps/bexmoor.png"

[ -x "$program" ] || fail "no program at $program"
[ -f "$entry" ] || fail "no desktop entry"
[ -f "$icon" ] || fail "no icon"
[ "$(od -An -tx1 -N8 "$icon" | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "the icon is not a PNG"
[ "$(od -An -tx1 -j16 -N8 "$icon" | tr -d ' \n')" = 0000020000000200 ] || fail "the icon is not 512 x 512"

grep -qx "Exec=\"$program\" %F" "$entry" || fail "Exec does not start the installed program: $(grep Exec "$entry")"
grep -qx 'Icon=bexmoor' "$entry" || fail "Icon"
grep -qx 'Type=Application' "$entry" || fail "Type"
for mime in audio/x-wav audio/x-aiff audio/flac audio/mpeg; do
  grep '^MimeType=' "$entry" | tr ';=' '\n\n' | grep -qx "$mime" || fail "MimeType lacks $mime"
done
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate"
fi
echo "ok: installed"
