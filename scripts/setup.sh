#!/usr/bin/env bash
# Installs the Debian packages Kryzel needs to build, run and test. Idempotent:
# only what is missing is installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-qpa-plugins libqt6multimedia6
  gstreamer1.0-plugins-base
  libzip-dev zlib1g-dev zip unzip
  libsqlcipher-dev sqlcipher
  libpcsclite-dev pcscd vsmartcard-vpcd pcsc-tools
  libgsf-1-dev
  libssl-dev
  libgtest-dev googletest
  clang libclang-rt-14-dev
  xvfb xauth xdotool x11-utils
  shared-mime-info desktop-file-utils
  python3 python3-olefile procps psmisc coreutils util-linux iproute2
  uidmap fuse2fs e2fsprogs
  xclip sharutils trayer openbox wmctrl ccache xdg-utils
  libreoffice-writer-nogui libreoffice-calc-nogui
  libxcb1-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
