#!/bin/sh
# Checks the sources with the linters the project keeps quiet, and changes nothing
# (`make lint`, which installs them):
# - clang-format (the style of .clang-format): every C++ file under src/ tests/ fuzz/
#   tools/ bench/ is as it would leave it;
# - clang-tidy (the checks of .clang-tidy): the C++ of src/ that BUILD compiles, with
#   BUILD's compile commands (the POSIX and in-memory platforms; the Win32 sources are
#   built by the mingw-w64 builds only);
# - shellcheck -x: every shell script under scripts/ tests/ docs/ fuzz/ mk/ packaging/ .ci/
#   bench/ (a *.sh file, or a file whose first line starts #! and names sh or bash).
# Each says what it found; the script fails when any found something.
#   scripts/lint.sh BUILD [JOBS]
set -eu
build=$1
jobs=${2:-1}
cd "$(dirname "$0")/.."
failed=""
work=$(mktemp -d "${TMPDIR:-/tmp}/imgdir-lint-XXXXXX")
trap 'rm -rf "$work"' EXIT

find src tests fuzz tools bench -type f \
  \( -name '*.cpp' -o -name '*.hpp' -o -name '*.c' -o -name '*.h' \) | LC_ALL=C sort \
  > "$work/cxx"
if xargs clang-format --dry-run --Werror < "$work/cxx"; then
  echo "clang-format: $(wc -l < "$work/cxx") files as .clang-format has them"
else
  failed="$failed clang-format"
fi

commands="$build/compile_commands.json"
if [ ! -f "$commands" ]; then
  echo "clang-tidy: no $commands (configure $build first)" >&2
  failed="$failed clang-tidy"
else
  # Each file under src/ that the build compiles, once.
  sed -n 's|^ *"file": *"\(.*\)",\{0,1\}$|\1|p' "$commands" | grep "^$PWD/src/" |
    LC_ALL=C sort -u > "$work/tidy"
  # One clang-tidy a file, JOBS at a time, each file's findings kept apart and shown in
  # order; "N warnings generated" counts what the header filter and the checks left out.
  mkdir "$work/tidy.out"
  # shellcheck disable=SC2016 # the inner shell expands them: build, output folder, file
  if ! xargs -P "$jobs" -n 1 sh -c \
      'clang-tidy -p "$0" --quiet --warnings-as-errors="*" "$2" \
         > "$1/$(echo "$2" | tr / _)" 2>&1' "$build" "$work/tidy.out" < "$work/tidy"; then
    failed="$failed clang-tidy"
  fi
  for file in "$work/tidy.out"/*; do
    grep -v -e '^[0-9]* warnings\{0,1\} generated\.$' -e '^Suppressed [0-9]* warnings' \
      "$file" || true
  done
  case $failed in
    *clang-tidy*) ;;
    *) echo "clang-tidy: $(wc -l < "$work/tidy") files of src/ without a finding" ;;
  esac
fi

find scripts tests docs fuzz mk packaging .ci bench -type f | LC_ALL=C sort |
  while IFS= read -r file; do
    case $file in
      *.sh) echo "$file" ;;
      *) if head -n 1 "$file" | grep -Eq '^#!.*[/ ](ba)?sh( |$)'; then echo "$file"; fi ;;
    esac
  done > "$work/shell"
# shellcheck disable=SC2046 # the paths hold no blank (the find above made the list)
if shellcheck -x $(cat "$work/shell"); then
  echo "shellcheck: $(wc -l < "$work/shell") shell scripts without a finding"
else
  failed="$failed shellcheck"
fi

if [ -n "$failed" ]; then
  echo "make lint: findings from$failed" >&2
  exit 1
fi
echo "make lint: clang-format, clang-tidy and shellcheck found nothing"
