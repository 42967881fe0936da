#!/usr/bin/env bash
# Unpacks a Debian source package (glslang's, spirv-tools') into DEST and applies Debian's own
# patches (their series, in order, unless dpkg-source applied them as a 3.0 (quilt) package's
# are), then the project's (PATCH..., in the order given). The tree is made in a
# scratch folder and only files whose content differs are copied over DEST, so that a changed
# patch rebuilds only what it touches.
#   hlsl/front_end/unpack.sh DSC DEST [PATCH...]
set -euo pipefail
dsc=$1
dest=$2
shift 2
[ -f "$dsc" ] || { echo "unpack: $dsc missing (scripts/setup.sh fetches Debian's source packages)" >&2; exit 2; }

# Checks the files a .dsc lists in one of its checksum fields (FIELD: "Checksums-Sha256" or
# "Files", whose lines read " CHECKSUM SIZE NAME") with the tool that computes that checksum.
# Prints how many files the field lists; stops the unpacking, naming the file, at the first
# file that is missing or whose size or checksum differs.
verify_field() {
  local dsc=$1 field=$2 tool=$3 dir listed=0 sum size name actual
  dir=$(dirname "$dsc")
  while read -r sum size name; do
    listed=$((listed + 1))
    [ -f "$dir/$name" ] ||
      { echo "unpack: $name, listed in $(basename "$dsc"), is missing" >&2; exit 3; }
    actual=$(stat -c %s "$dir/$name")
    [ "$actual" = "$size" ] ||
      { echo "unpack: $name is $actual bytes, $(basename "$dsc") gives $size: refused" >&2; exit 3; }
    actual=$("$tool" <"$dir/$name")
    [ "${actual%% *}" = "$sum" ] ||
      { echo "unpack: $name does not match its $field checksum in $(basename "$dsc"): refused" >&2; exit 3; }
  done < <(sed -n "/^$field:\$/,/^[^ ]/{/^ /p}" "$dsc")
  echo "$listed"
}
# Both fields must list files: a .dsc without them would otherwise pass unchecked.
verify_source_files() {
  local dsc=$1 field count
  for field in Checksums-Sha256:sha256sum Files:md5sum; do
    count=$(verify_field "$dsc" "${field%%:*}" "${field#*:}")
    [ "$count" -gt 0 ] ||
      { echo "unpack: $(basename "$dsc") lists no files under ${field%%:*}: refused" >&2; exit 3; }
  done
}
mkdir -p "$(dirname "$dest")"
scratch=$(mktemp -d "${dest%/}.scratch.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# Every file the .dsc lists is checked against the sizes and checksums it gives (Checksums-Sha256
# and Files) before anything is unpacked: no keyring here checks the .dsc's signature (apt
# checked its archive's when it fetched the package), so these checksums are what guard the copy
# kept in deps/. dpkg-source is then told not to check again (it would look for the keyring).
verify_source_files "$dsc"
dpkg-source --no-check -x "$dsc" "$scratch/tree" >/dev/null
cd "$scratch/tree"
if [ -f debian/patches/series ] && [ ! -f .pc/applied-patches ]; then
  while read -r patch _; do
    [[ -z "$patch" || "$patch" == \#* ]] && continue
    patch -p1 --quiet --forward --no-backup-if-mismatch <"debian/patches/$patch"
  done <debian/patches/series
fi
for patch in "$@"; do
  patch -p1 --quiet --forward --no-backup-if-mismatch <"$patch" ||
    { echo "unpack: $(basename "$patch") does not apply" >&2; exit 1; }
done
if [ ! -d "$dest" ]; then
  mv "$scratch/tree" "$dest"
  exit 0
fi
# Files that differ or are new are copied (with a new time); files no longer in the tree are
# removed. The tree's names hold no spaces.
{ diff -rq "$scratch/tree" "$dest" || true; } | while read -r line; do
  case "$line" in
    "Files $scratch/tree/"*" differ")
      file=${line#"Files $scratch/tree/"}
      file=${file%% and *}
      cp "$scratch/tree/$file" "$dest/$file"
      ;;
    "Only in $scratch/tree"*)
      rest=${line#"Only in $scratch/tree"}
      dir=${rest%%: *}
      cp -r "$scratch/tree$dir/${rest#*: }" "$dest$dir/"
      ;;
    "Only in $dest"*)
      rest=${line#"Only in $dest"}
      dir=${rest%%: *}
      rm -rf "${dest:?}$dir/${rest#*: }"
      ;;
  esac
done
