#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks it in a clean directory: its
# dependencies resolve on this system, the desktop file, metainfo, man pages, icons and
# completion are where the desktop expects them and pass their validators, and the
# unpacked programs run (the window starts, the command line splits).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=$(realpath "${SLICEVA_BUILD_DIR:-build}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

(cd "$scratch" && cpack -G DEB --config "$build_dir/CPackConfig.cmake" >/dev/null 2>&1) || { echo "cpack failed" >&2; exit 1; }
deb=$(ls "$scratch"/sliceva_*.deb)
echo "package: $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
# The shared-library dependencies come from the binaries: Qt and the codec libraries.
for lib in libqt6widgets6 libjpeg62-turbo libturbojpeg0 libpng16-16 libtiff6 libexiv2-27 libssl3 libdeflate0 \
           libheif1 libwebp7 libjxl0.7; do
  grep -q "$lib" <<<"$depends" || { echo "missing dependency $lib" >&2; exit 1; }
done
# Every dependency is installable here, as apt-get install ./sliceva_*.deb would need.
apt-get install -s -q "$deb" >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log" >&2; exit 1; }

root=$scratch/root
dpkg -x "$deb" "$root"
share=$root/usr/share
for f in usr/bin/sliceva usr/bin/sliceva-cli usr/share/applications/org.example.sliceva.desktop \
         usr/share/metainfo/org.example.sliceva.metainfo.xml usr/share/man/man1/sliceva.1.gz \
         usr/share/man/man1/sliceva-cli.1.gz usr/share/bash-completion/completions/sliceva-cli \
         usr/share/icons/hicolor/scalable/apps/org.example.sliceva.svg \
         usr/share/icons/hicolor/48x48/apps/org.example.sliceva.png; do
  [ -e "$root/$f" ] || { echo "missing in the package: /$f" >&2; exit 1; }
done
desktop-file-validate "$share/applications/org.example.sliceva.desktop"
appstreamcli validate --no-net --pedantic "$share/metainfo/org.example.sliceva.metainfo.xml" >/dev/null
for page in sliceva sliceva-cli; do
  MANWIDTH=80 man -l "$share/man/man1/$page.1.gz" 2>&1 >/dev/null | grep . && exit 1
done
bash -c "source /usr/share/bash-completion/bash_completion && source '$share/bash-completion/completions/sliceva-cli' && complete -p sliceva-cli" >/dev/null

# The unpacked command line splits; the unpacked window starts and keeps running.
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/home/.config XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
convert -size 64x48 gradient:red-blue "$scratch/in.png"
"$root/usr/bin/sliceva-cli" split "$scratch/in.png" -o "$scratch/tiles" --cols 2 --rows 2 -q
[ "$(ls "$scratch/tiles" | wc -l)" -eq 5 ] || { ls "$scratch/tiles" >&2; echo "split wrote the wrong files" >&2; exit 1; }
# A HEIC photograph (made by libheif's own encoder) splits into HEIC tiles.
heif-enc -q 90 "$scratch/in.png" -o "$scratch/photo.heic" >/dev/null
"$root/usr/bin/sliceva-cli" split "$scratch/photo.heic" -o "$scratch/heic-tiles" --cols 2 --rows 2 -q
[ "$(ls "$scratch/heic-tiles"/*.heic | wc -l)" -eq 4 ] || { ls "$scratch/heic-tiles" >&2; echo "the HEIC split wrote the wrong files" >&2; exit 1; }
cwebp -quiet -q 90 "$scratch/in.png" -o "$scratch/photo.webp"
"$root/usr/bin/sliceva-cli" split "$scratch/photo.webp" -o "$scratch/webp-tiles" --cols 2 --rows 2 -q
[ "$(ls "$scratch/webp-tiles"/*.webp | wc -l)" -eq 4 ] || { ls "$scratch/webp-tiles" >&2; echo "the WebP split wrote the wrong files" >&2; exit 1; }
"$root/usr/bin/sliceva-cli" --version
status=0
QT_QPA_PLATFORM=offscreen timeout 5 "$root/usr/bin/sliceva" || status=$?
[ "$status" -eq 124 ] || { echo "the window did not keep running (status $status)" >&2; exit 1; }
echo "package check passed"
