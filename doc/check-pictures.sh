#!/usr/bin/env bash
# Every picture the screenshot program took must be in the manual as itself,
# not as the 16-pixel stand-in for an image that could not be read.
#   check-pictures.sh <manual.pdf> <pictures folder>
set -euo pipefail
PDF=$1
LIST="$2/screenshots.txt"
taken=$(grep -c . "$LIST" || true)
# Qt's PDF writer keeps object dictionaries as plain text, one key a line.
printed=$(grep -a -A1 '^/Subtype /Image' "$PDF" | grep -a -o '^/Width [0-9]*' |
  awk '$2 > 16' | wc -l)
if [ "$printed" -lt "$taken" ]; then
  echo "FAIL: $PDF holds $printed of the $taken pictures listed in $LIST" >&2
  exit 1
fi
echo "$PDF: $printed pictures"
