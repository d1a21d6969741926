#!/usr/bin/env bash
# Makes the HEIC and AVIF files of the load table that claim 100000 x 100000 pixels: a small
# real picture encoded by heif-enc (Debian's libheif-examples), its image size property
# ("ispe") then made to claim the large size. Run from anywhere; it writes next to itself.
# The files are committed: rerun only to change one.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -size 16x16 plasma:red-blue -seed 5 -depth 8 PNG24:"$tmp/picture.png"
heif-enc -q 50 "$tmp/picture.png" -o "$tmp/picture.heic" >/dev/null
heif-enc -A -q 50 "$tmp/picture.png" -o "$tmp/picture.avif" >/dev/null

for kind in heic avif; do
    python3 - "$tmp/picture.$kind" "claims-100000x100000.$kind" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
ispe = data.index(b'ispe')
# After the box type: version and flags, then the width and height.
struct.pack_into('>II', data, ispe + 8, 100000, 100000)
open(sys.argv[2], 'wb').write(bytes(data))
PY
done
