#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config binutils
  libgtest-dev libgmock-dev libbenchmark-dev
  gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu
  libglfw3-dev libepoxy-dev libsdl2-dev libstb-dev zlib1g-dev liblz4-dev
  libimgui-dev libvulkan-dev libvulkan-volk-dev mesa-vulkan-drivers glslc vulkan-validationlayers
  libavcodec-dev libavutil-dev libswscale-dev
  xvfb xauth xdotool mesa-utils xorriso ffmpeg pulseaudio pulseaudio-utils python3
  fonts-dejavu-core libfontconfig-dev libx11-dev libudev-dev
  clang-14 libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
