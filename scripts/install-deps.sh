#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and benchmarks with.
# Idempotent and quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev lld
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libjpeg62-turbo-dev libturbojpeg0-dev libpng-dev zlib1g-dev libgif-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-liberation2
  libcurl4-openssl-dev libsodium-dev libv4l-dev libasound2-dev
  libx11-dev libxext-dev xvfb xauth x11-utils xdotool
  ffmpeg imagemagick curl
  python3-pyftpdlib python3-aiosmtpd vsftpd
  apache2-utils nginx chromium qt6-qpa-plugins qt6-webengine-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
# Debian's nginx and vsftpd packages try to start daemons; tests start their own on loopback.
