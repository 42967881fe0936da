#!/usr/bin/env bash
# Builds Mesa's software rasteriser (llvmpipe, the DRI driver swrast_dri.so) from Debian's source
# package, with Debian's patches and then the project's (tests/mesa/patches/*.patch, in the order
# given), configured as Debian configures it for llvmpipe (release, LLVM 15) but for that driver
# alone. Wine's Direct3D 9 draws through it wherever tests/wine_run.sh runs a program of a build
# that has it. Only files whose content changed are replaced in the source tree, so a changed patch
# rebuilds what it touches.
#   tests/mesa/build.sh DSC SOURCE BUILD OUT [PATCH...]   (OUT/swrast_dri.so)
set -euo pipefail
dsc=$1 source=$2 build=$3 out=$4
shift 4
root=$(cd "$(dirname "$0")/../.." && pwd)
bash "$root/hlsl/front_end/unpack.sh" "$dsc" "$source" "$@"
# Mesa's generators need Debian's Python (with mako), whatever python3 comes first on the PATH;
# LLVM 15 is the one Debian builds llvmpipe with.
export PATH=/usr/lib/llvm-15/bin:/usr/bin:$PATH
if [ ! -f "$build/build.ninja" ]; then
  meson setup "$build" "$source" -Dbuildtype=release -Db_ndebug=true -Dplatforms=x11 \
    -Dgallium-drivers=swrast -Dvulkan-drivers= -Dglx=dri -Degl=disabled -Dgbm=disabled \
    -Dgles1=disabled -Dgles2=disabled -Dllvm=enabled -Dshared-llvm=enabled -Dglvnd=false \
    -Dvalgrind=disabled -Dlibunwind=disabled >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log" >&2; rm -rf "$build"; exit 1; }
fi
ninja -C "$build" -j "${MORVANE_JOBS:-$(nproc)}" src/gallium/targets/dri/libgallium_dri.so
mkdir -p "$out"
cp "$build/src/gallium/targets/dri/libgallium_dri.so" "$out/swrast_dri.so.part"
mv "$out/swrast_dri.so.part" "$out/swrast_dri.so"
