#!/usr/bin/env bash
# The unpacking of a source package (the front end's, the optimiser's) checks every file of it
# against the sizes and checksums of its .dsc: a good copy of the package unpacks (FILE, a path in
# the tree, is there, with Debian's patches applied once), and a copy with a file grown, changed
# in place, missing, or with a .dsc whose Files field disagrees, is refused with the file named
# and nothing unpacked. Works on copies in WORKDIR: the package in deps/ is never touched.
#   front_end_unpack_test.sh WORKDIR DSC UNPACK_SH FILE
set -u
work=$1
dsc=$2
unpack=$3
file=$4
rm -rf "$work"
mkdir -p "$work"
deps=$(dirname "$dsc")
name=$(basename "$dsc")
files=$(sed -n '/^Files:$/,/^[^ ]/{/^ /p}' "$dsc" | awk '{print $3}')
diff_gz=$(grep -m1 '\.diff\.gz$\|\.debian\.tar\.' <<<"$files")

. "$(dirname "$0")/../../tests/check_tally.sh"

# A fresh copy of the package in $work/NAME.
copy() {
  mkdir -p "$work/$1"
  cp "$dsc" "$work/$1/"
  for f in $files; do cp "$deps/$f" "$work/$1/"; done
}

copy good
bash "$unpack" "$work/good/$name" "$work/good/tree" >"$work/good.out" 2>&1
rc=$?
[ "$rc" = 0 ] && check ok || check no "good copy: status $rc: $(cat "$work/good.out")"
[ -f "$work/good/tree/$file" ] && check ok ||
  check no "good copy: no tree unpacked"

# How each copy is spoilt (DIR: the copy's folder); the case's message names the file spoilt.
grown() { printf '0123456789abcdef' >>"$1/$diff_gz"; }
changed() { printf '%s' "$(head -c 1 "$1/$diff_gz" | tr '\000-\377' '\001-\377\000')" |
  dd of="$1/$diff_gz" bs=1 count=1 conv=notrunc status=none; }
missing() { rm "$1/$diff_gz"; }
md5() { sed -i '/^Files:$/,/^[^ ]/s/^ [0-9a-f]\{8\}/ 00000000/' "$1/$name"; }
first=$(head -n 1 <<<"$files")
for case in grown:$diff_gz changed:$diff_gz missing:$diff_gz md5:$first; do
  named=${case#*:}
  case=${case%%:*}
  copy "$case"
  dir="$work/$case"
  "$case" "$dir"
  bash "$unpack" "$dir/$name" "$dir/tree" >"$work/$case.out" 2>&1
  rc=$?
  [ "$rc" != 0 ] && check ok || check no "$case: unpacked (status 0)"
  grep -q "^unpack: $named[ ,]" "$work/$case.out" && check ok ||
    check no "$case: message does not name $named: $(cat "$work/$case.out")"
  [ ! -e "$dir/tree" ] && check ok || check no "$case: a tree was unpacked"
done
tally
