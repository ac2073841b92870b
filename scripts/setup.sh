#!/usr/bin/env bash
# Installs the Debian 12 packages the client, its tests and its local test service need.
set -euo pipefail
packages=(build-essential cmake pkg-config lld qtbase5-dev qtwebengine5-dev libqt5webchannel5-dev
  libqt5websockets5-dev libqt5svg5-dev libqt5x11extras5-dev libx11-dev libcurl4-openssl-dev libssl-dev
  zlib1g-dev libavutil-dev libavcodec-dev libavformat-dev libavfilter-dev libswscale-dev xvfb xauth libgl1-mesa-dri
  libglx-mesa0 libegl-mesa0 fonts-wqy-microhei fonts-noto-cjk fontconfig 7zip zip libarchive-dev xdotool imagemagick
  ca-certificates qttranslations5-l10n gdb openbox metacity x11-utils x11-xserver-utils)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "setup.sh: installing ${#missing[@]} packages: ${missing[*]}" >&2
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
