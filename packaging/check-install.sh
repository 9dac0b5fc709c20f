#!/usr/bin/env bash
# Installs a built tree into a scratch prefix and checks what a user and a
# desktop find there: the programs, the menu entry, the icons, the documents
# where the help buttons look, and --version with no display.
#   check-install.sh <build folder> <version>
set -euo pipefail
BUILD_DIR=$1
VERSION=$2
PREFIX="$(mktemp -d "${TMPDIR:-/tmp}/orvane-install.XXXXXX")"
trap 'rm -rf "$PREFIX"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$BUILD_DIR" --prefix "$PREFIX" >/dev/null

for program in orvane orvane-sim; do
  [ -x "$PREFIX/bin/$program" ] || fail "bin/$program is not installed"
done

answer=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$PREFIX/bin/orvane" --version) ||
  fail "orvane --version failed with no display"
[ "$answer" = "orvane $VERSION" ] || fail "orvane --version said '$answer'"

entry="$PREFIX/share/applications/orvane.desktop"
[ -f "$entry" ] || fail "no desktop entry"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop entry does not validate"
fi
grep -qx 'Exec=orvane' "$entry" || fail "the desktop entry does not start bin/orvane"
grep -qx 'Icon=orvane' "$entry" || fail "the desktop entry does not name the installed icon"

for size in 16 22 24 32 48 64 128 256; do
  icon="$PREFIX/share/icons/hicolor/${size}x${size}/apps/orvane.png"
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  # A PNG's width and height are big-endian words at bytes 16 and 20.
  read -r width height < <(od -An -tu1 -j16 -N8 "$icon" |
    awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
  if [ "$width" != "$size" ] || [ "$height" != "$size" ]; then
    fail "the ${size}x${size} icon is ${width}x${height}"
  fi
done

for document in "Orvane_版本记录.txt" "无人机测试上位机使用说明.pdf" "Orvane_user_manual.pdf"; do
  [ -s "$PREFIX/share/orvane/doc/$document" ] || fail "share/orvane/doc/$document is missing"
done
echo "install tree checked: $PREFIX"
