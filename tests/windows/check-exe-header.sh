#!/bin/sh
# Checks what a Windows program of this build tells Windows before it runs:
#   tests/windows/check-exe-header.sh PROGRAM.exe
# - its manifest (resource 1 of type 24, RT_MANIFEST, read back out of the file with
#   windres): well-formed XML, requestedExecutionLevel asInvoker, and the supportedOS
#   entries of Windows Vista, 7, 8, 8.1 and 10/11;
# - its DllCharacteristics: DYNAMIC_BASE (with base relocations in the file for Windows
#   to apply), NX_COMPAT and TERMINAL_SERVER_AWARE;
# - its subsystem and system version: both the oldest Windows that has every function
#   it imports, by the list in minimum-windows.txt beside this script (a function
#   missing from the list fails, to be added with the version its documentation gives).
# Needs the mingw-w64 binutils of the program's architecture and xmllint.
set -u
exe=$1
list="$(dirname "$0")/minimum-windows.txt"
status=0
fail() {
  echo "FAIL: $exe: $*"
  status=1
}

case $(LC_ALL=C objdump -f "$exe" 2>/dev/null | sed -n 's/.*file format //p') in
  pei-i386) triplet=i686-w64-mingw32 ;;
  pei-x86-64) triplet=x86_64-w64-mingw32 ;;
  *) echo "FAIL: $exe is no Windows program"; exit 1 ;;
esac
work=$(mktemp -d "${TMPDIR:-/tmp}/imgdir-header-XXXXXX")
trap 'rm -rf "$work"' EXIT
LC_ALL=C "$triplet-objdump" -p "$exe" >"$work/header" || { echo "FAIL: objdump -p $exe"; exit 1; }
field() { sed -n "s/^$1[[:space:]]*//p" "$work/header" | head -1; }

# --- the manifest -------------------------------------------------------------------

# windres writes each resource as a resource script; the manifest's bytes are the quoted
# strings of its block, with "" for a quote and \n for a line end.
"$triplet-windres" -i "$exe" -O rc 2>/dev/null |
  awk '/^1 24 /{ inside = 1; next } inside && /^END/{ exit } inside && /^  "/' |
  sed 's/^  "//; s/"$//; s/\\n$//; s/""/"/g' >"$work/manifest.xml"
if [ ! -s "$work/manifest.xml" ]; then
  fail "no manifest (resource 1 of type 24)"
else
  xmllint --noout "$work/manifest.xml" 2>"$work/xmllint" ||
    fail "the manifest is not well-formed: $(head -3 "$work/xmllint")"
  xpath() { xmllint --xpath "$1" "$work/manifest.xml" 2>/dev/null; }
  level=$(xpath 'string(//*[local-name()="requestedExecutionLevel"]/@level)')
  [ "$level" = asInvoker ] || fail "the manifest asks for level '$level', not asInvoker"
  xpath '//*[local-name()="supportedOS"]/@Id' | tr ' ' '\n' | sed -n 's/^Id="{\(.*\)}"$/\1/p' \
    >"$work/supported"
  for os in e2011457-1546-43c5-a5fe-008deee3d3f0:Vista 35138b9a-5d96-4fbd-8e2d-a2440225f93a:7 \
    4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38:8 1f676c76-80e1-4239-95bb-83d0f6d0da78:8.1 \
    8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a:10/11; do
    grep -qx "${os%%:*}" "$work/supported" ||
      fail "the manifest does not name Windows ${os#*:} as supported ({${os%%:*}})"
  done
  [ "$(xpath 'count(//*[local-name()="activeCodePage"])')" = 0 ] ||
    fail "the manifest sets a code page: the console's text is the system's ANSI code page"
fi

# --- ASLR, NX, terminal server ------------------------------------------------------

characteristics=$(field DllCharacteristics)
for bit in 0x0040:DYNAMIC_BASE 0x0100:NX_COMPAT 0x8000:TERMINAL_SERVER_AWARE; do
  [ $((0x$characteristics & ${bit%%:*})) -ne 0 ] ||
    fail "DllCharacteristics $characteristics lacks ${bit#*:}"
done
# A dynamic base is of use only with the relocations that Windows applies: the file
# keeps them (a .reloc directory, and IMAGE_FILE_RELOCS_STRIPPED clear).
grep -q '^Entry 5 [0-9a-f]* 0*[1-9a-f][0-9a-f]* Base Relocation Directory' "$work/header" ||
  fail "no base relocations: $(grep '^Entry 5 ' "$work/header")"
[ $((0x$(sed -n 's/^Characteristics 0x//p' "$work/header") & 1)) -eq 0 ] ||
  fail "the relocations are stripped (Characteristics $(sed -n 's/^Characteristics //p' "$work/header"))"

# --- the oldest Windows -------------------------------------------------------------

subsystem="$(field MajorSubsystemVersion).$(field MinorSubsystemVersion)"
system="$(field MajorOSystemVersion).$(field MinorOSystemVersion)"
# Each imported function as "DLL FUNCTION", the DLL's name in capitals.
awk '/^\tDLL Name:/ { dll = toupper($3) }
  /^\t[0-9a-f]+\t *[0-9]+ +[A-Za-z_]/ { print dll, $NF }' "$work/header" | sort -u \
  >"$work/imports"
[ -s "$work/imports" ] || fail "no imported functions found"
needed=0.0
while read -r dll function; do
  version=$(awk -v dll="$dll" -v f="$function" '$1 == dll && $2 == f { print $3; exit }' "$list")
  if [ -z "$version" ]; then
    fail "imports $dll $function, which minimum-windows.txt does not list"
    continue
  fi
  # Versions as major.minor: the larger of the two.
  if [ "${version%.*}" -gt "${needed%.*}" ] ||
    { [ "${version%.*}" -eq "${needed%.*}" ] && [ "${version#*.}" -gt "${needed#*.}" ]; }; then
    needed=$version
  fi
done <"$work/imports"
[ "$subsystem" = "$needed" ] ||
  fail "subsystem version $subsystem, but its imports need Windows $needed and no newer"
[ "$system" = "$needed" ] ||
  fail "system version $system, but its imports need Windows $needed and no newer"

[ "$status" -eq 0 ] && echo "  $exe: manifest asInvoker, DllCharacteristics $characteristics," \
  "Windows $subsystem and later ($(wc -l <"$work/imports") imports)"
exit $status
