#!/usr/bin/env bash
# Installs every Debian package the build, the show and the tests need.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  wine wine64 wine64-tools libwine-dev
  xvfb xauth x11-utils libgl1-mesa-dri libx11-dev
  liblua5.2-dev libluabind-dev libboost-dev
  libfreeimage-dev libarchive-dev libmpg123-dev
  glslang-dev glslang-tools spirv-tools spirv-headers
  libsquish-dev
  p7zip-full sox lame
  clang clang-format libclang-rt-14-dev valgrind
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
