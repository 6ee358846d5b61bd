#!/usr/bin/env bash
# Installs the Debian packages that are missing: with no argument what building and running the
# program needs; with --tests also what the tests, the fuzz targets and the benchmarks need.
# Idempotent and quick when everything is already there. No service is started: the test set
# holds nginx and vsftpd, which the tests start on loopback themselves.
#   ./scripts/install-deps.sh          the program's packages
#   ./scripts/install-deps.sh --tests  the program's and the tests' packages
set -euo pipefail

program_packages=(
  build-essential cmake ninja-build ccache pkg-config clang lld
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-webengine-dev libgl-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libgif-dev
  libfreetype-dev libfontconfig-dev libharfbuzz-dev fonts-dejavu-core fonts-liberation2
  libcurl4-openssl-dev libsodium-dev libv4l-dev libasound2-dev
  libx11-dev xdg-utils
)
test_packages=(
  libclang-rt-14-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth x11-utils xdotool openbox trayer
  ffmpeg imagemagick curl
  python3-pyftpdlib python3-aiosmtpd vsftpd fonts-droid-fallback mpack
  apache2-utils nginx chromium
  desktop-file-utils appstream libglib2.0-bin lintian
  locales
)
# Packages of the test set that bring a system service; installed, they stay disabled.
daemons=(nginx vsftpd)

packages=("${program_packages[@]}")
case "${1:-}" in
  "") ;;
  --tests) packages+=("${test_packages[@]}") ;;
  *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# The tests read numbers in a locale with a decimal comma: de_DE.UTF-8 is generated into the
# locale archive (no service is involved).
test_locale() {
  [ "${1:-}" = "--tests" ] || return 0
  locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8' && return 0
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
}

if [ ${#missing[@]} -eq 0 ]; then
  test_locale "${1:-}"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive

# A policy that refuses every start keeps the packages' maintainer scripts from starting their
# daemons (invoke-rc.d and deb-systemd-invoke ask it). A policy already in place is left as it is.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\n# install-deps.sh: no service starts while packages are installed.\nexit 101\n' |
    $SUDO tee "$policy" >/dev/null
  $SUDO chmod 755 "$policy"
  trap '$SUDO rm -f "$policy"' EXIT
fi

$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}" >/dev/null

# Nor do the daemons installed here start at the next boot.
for d in "${daemons[@]}"; do
  for m in "${missing[@]}"; do
    [ "$m" = "$d" ] || continue
    if command -v systemctl >/dev/null; then
      $SUDO systemctl disable --quiet "$d.service" 2>/dev/null || true
    fi
    if [ -x "/etc/init.d/$d" ] && command -v update-rc.d >/dev/null; then
      $SUDO update-rc.d "$d" disable >/dev/null 2>&1 || true
    fi
  done
done

test_locale "${1:-}"
