#!/bin/sh
# Writes FILE: a SIDE x SIDE (2048 unless given) uncompressed 32-bit TGA, every pixel grey (0x80
# in each channel).
#   make_big_image.sh FILE [SIDE]
set -e
side=${2:-2048}
{
  printf '\0\0\2\0\0\0\0\0\0\0\0\0'
  printf "\\$(printf %o $((side % 256)))\\$(printf %o $((side / 256)))"
  printf "\\$(printf %o $((side % 256)))\\$(printf %o $((side / 256)))"
  printf '\40\50'
  head -c $((side * side * 4)) /dev/zero | tr '\000' '\200'
} > "$1"
