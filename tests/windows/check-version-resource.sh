#!/bin/sh
# Checks the version resource of a Windows program, which Windows shows in the file's
# properties: its texts FileVersion and ProductVersion are VERSION, and its fixed part
# (VS_FIXEDFILEINFO, found by its signature 0xFEEF04BD) holds the same version as
# numbers major.minor.patch.0 for the file and the product.
#   tests/windows/check-version-resource.sh PROGRAM.exe VERSION
set -u
exe=$1
version=$2
status=0
for name in FileVersion ProductVersion; do
  value=$(strings -el "$exe" | grep -A1 -x "$name" | sed -n 2p)
  if [ "$value" != "$version" ]; then
    echo "FAIL: $exe: $name is '$value', not $version"
    status=1
  fi
done
# The fixed part: signature, structure version 1.0, then the file's and the product's
# version, each as two 32-bit numbers (major << 16 | minor, patch << 16 | tweak), all
# little-endian.
IFS=. read -r major minor patch <<END
$version
END
le16() { printf '%02x%02x' $(($1 & 255)) $(($1 >> 8)); }
expected="$(le16 "$minor")$(le16 "$major")$(le16 0)$(le16 "${patch:-0}")"
fixed=$(od -An -v -tx1 "$exe" | tr -d ' \n' |
  sed -n 's/.*bd04effe00000100\(.\{16\}\)\(.\{16\}\).*/\1 \2/p')
if [ "$fixed" != "$expected $expected" ]; then
  echo "FAIL: $exe: the fixed version info is '$fixed', expected $version"
  status=1
fi
[ "$status" -eq 0 ] && echo "  $exe: version resource $version"
exit $status
