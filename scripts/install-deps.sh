#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test Vantoline Studio.
# Quick when everything is already present: apt-get update runs only when
# something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-image-formats-plugins libgl-dev
  libvips-dev libvips-tools libjpeg-dev liblcms2-dev
  libzip-dev zipcmp zipmerge ziptool unzip zip libdeflate-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fonts-liberation2 fonts-noto-core fonts-open-sans
  fonts-wqy-microhei fonts-wqy-zenhei
  xvfb xauth imagemagick poppler-utils python3-pil
  locales-all  # a decimal-comma locale for the number-format tests
  time
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
