#!/usr/bin/env bash
# Installs every Debian package the build, the show and the tests need, and fetches the source
# packages of the HLSL front end (glslang: see hlsl/front_end/), of its SPIR-V optimiser
# (spirv-tools: see hlsl/optimiser/) and of the tests' GL driver (mesa: see tests/mesa/), each
# built by the project with its own patches, into deps/.
# Safe to run again: apt-get skips what is already installed, and each source is fetched once.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  # Wine's preloader (only suggested by wine64) maps the address ranges Wine keeps for itself
  # before its loader's C library makes a heap; without it that heap now and then takes the
  # page of Wine's shared user data, and the process ends at its start with status 1.
  wine wine64 wine64-preloader wine64-tools libwine-dev
  xvfb xauth x11-utils libgl1-mesa-dri libx11-dev
  liblua5.2-dev libluabind-dev libboost-dev
  libfreeimage-dev libarchive-dev libmpg123-dev
  dpkg-dev python3 spirv-tools spirv-headers
  libsquish-dev
  p7zip-full sox lame
  clang clang-format libclang-rt-14-dev valgrind
  # Mesa's software rasteriser, built with the project's patches for the Wine tests (tests/mesa/):
  # what its build needs of Debian's build dependencies for that driver alone.
  meson python3-mako bison flex llvm-15-dev libdrm-dev libelf-dev libzstd-dev zlib1g-dev libexpat1-dev
  libx11-xcb-dev libxext-dev libxfixes-dev libxxf86vm-dev libxrandr-dev libxshmfence-dev
  libxcb-dri2-0-dev libxcb-dri3-dev libxcb-present-dev libxcb-sync-dev libxcb-glx0-dev libxcb-shm0-dev
  libxcb-randr0-dev libxcb-xfixes0-dev
)
root=$(cd "$(dirname "$0")/.." && pwd)
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
updated=0
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -q
  updated=1
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Debian's source entries for the release this machine runs: each stanza of a deb822 .sources file
# and each line of a one-line list that names a Debian archive, made a source entry, in files of
# the project's own.
enable_sources() {
  local sources="" lines=""
  for list in /etc/apt/sources.list.d/*.sources; do
    [ -f "$list" ] && [[ "$list" != */morvane-sources.sources ]] || continue
    sources+=$(awk 'BEGIN { RS = ""; ORS = "\n\n" }
      /(^|\n)Types:[ \t]*deb[ \t]*(\n|$)/ && /(^|\n)URIs:[^\n]*debian/ {
        sub(/Types:[ \t]*deb[ \t]*(\n|$)/, "Types: deb-src\n"); print }' "$list")$'\n\n'
  done
  for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$list" ] && [[ "$list" != */morvane-sources.list ]] || continue
    lines+=$(sed -n 's/^deb \([^#]*debian.*\)$/deb-src \1/p' "$list")$'\n'
  done
  printf '%s' "$sources" | $SUDO tee /etc/apt/sources.list.d/morvane-sources.sources >/dev/null
  printf '%s' "$lines" | $SUDO tee /etc/apt/sources.list.d/morvane-sources.list >/dev/null
}

deps="$root/deps"
# Fetches Debian's source package NAME of VERSION into deps/ unless it is there already.
fetch_source() {
  local name=$1 version=$2 scratch
  [ -f "$deps/${name}_$version.dsc" ] && return 0
  if ! apt-cache showsrc "$name" 2>/dev/null | grep -qx "Version: $version"; then
    enable_sources
    $SUDO apt-get update -q
  fi
  mkdir -p "$deps"
  # Fetched in a scratch folder that apt's download user may write; the .dsc moves last, so that
  # its presence means the package is whole.
  scratch=$(mktemp -d)
  chmod 755 "$scratch"
  # apt downloads as its own user where it has one.
  if id _apt >/dev/null 2>&1; then $SUDO chown _apt "$scratch" 2>/dev/null || true; fi
  (cd "$scratch" && apt-get source --download-only -q "$name=$version" >/dev/null)
  find "$scratch" -maxdepth 1 -name "${name}_*" ! -name '*.dsc' -exec mv {} "$deps/" \;
  mv "$scratch/${name}_$version.dsc" "$deps/"
  rm -rf "$scratch"
}
fetch_source glslang "$(cat "$root/hlsl/front_end/version")"
fetch_source spirv-tools "$(cat "$root/hlsl/optimiser/version")"
fetch_source mesa "$(cat "$root/tests/mesa/version")"
