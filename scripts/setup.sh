#!/usr/bin/env bash
# Installs every Debian package that building, running and testing sliceva needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake pkg-config git
  # GUI
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  # codecs and metadata
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libtiff-dev libgif-dev libopenjp2-7-dev
  libexiv2-dev libraw-dev libdeflate-dev
  # small libraries
  libsimpleini-dev libcli11-dev libgtest-dev
  # Chinese captions must render as glyphs, not boxes
  fonts-noto-cjk fonts-wqy-microhei
  # peer readers the tests check our files with, and a display for screenshots
  imagemagick libimage-exiftool-perl libtiff-tools file netpbm libraw-bin chromium xvfb x11-apps
  # colour profiles the tests embed in sources (Artifex's RGB and grey profiles)
  libgs-common
  # benchmarks compare against these; clang builds the fuzz target; clang-format checks layout
  libvips-tools time clang libclang-rt-14-dev clang-format
  # the naming check
  clang-tidy
  # lossless JPEG tiles, manifest checksums and JSON
  libturbojpeg0-dev libssl-dev nlohmann-json3-dev
  # install layout and the Debian package: man pages, validators, completion, dpkg-shlibdeps
  help2man desktop-file-utils appstream bash-completion dpkg-dev
  # colour conversion, map coordinates, archives of pyramids
  liblcms2-dev libgeotiff-dev libarchive-dev unzip gdal-bin
  # today's formats and their reference encoders and decoders
  libwebp-dev webp libheif-dev libheif-examples libavif-bin libjxl-dev libjxl-tools
  # the photographs the benchmarks start from
  plasma-workspace-wallpapers
  # Qt's own dialogs in Chinese; a window manager for screenshots of the framed window
  qt6-translations-l10n openbox xdotool
)

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
else
  sudo=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# OpenSeadragon for the pyramid's viewer page, at the version viewer/package-lock.json pins.
# Node comes from Debian unless the machine has its own already.
if ! command -v npm >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get install -y --no-install-recommends nodejs npm
fi
(cd "$(dirname "$0")/../viewer" && npm ci --no-audit --no-fund)
