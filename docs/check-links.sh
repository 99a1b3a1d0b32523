#!/bin/sh
# Checks that the Markdown documents hold together as they are edited, by facts:
# - every relative link leads to a file of the checkout, and every anchor (#name) to a
#   heading of the file it names, by GitHub's rule for a heading's anchor (lower case,
#   punctuation dropped, blanks as hyphens);
# - every make target that a document names (`make NAME`, not an option: `make -k`) is a target of the Makefile
#   or of its fragments in mk/ (a name with a placeholder, package-ARCH, is skipped).
#   docs/check-links.sh TOP   (the checkout: README.md and docs/*.md)
set -u
top=$(cd "$1" && pwd)

# The targets as make reads them (those the fragments make with eval among them).
targets=$(MAKEFLAGS='' make -pRrq -C "$top" -f Makefile imgdir-no-such-target 2>/dev/null |
  awk -F: '/^# Not a target/ { skip = 1; next }
    /^[a-zA-Z0-9][^$#\t=]*:/ && !skip { print $1 }
    { skip = 0 }' | sort -u)
if [ -z "$targets" ]; then
  echo "make lists no target in $top"
  exit 1
fi

cd "$top" || exit 1
# One pass over the documents (their names relative to TOP): the anchors of every
# heading, the links and the make targets named, outside fenced blocks; then each
# link's file and anchor, and each target, looked up.
printf '%s\n' "$targets" | awk '
  FILENAME == "-" { target[$0] = 1; next }
  FNR == 1 { fenced = 0 }
  /^```/ { fenced = !fenced; next }
  fenced { next }
  /^#+ / {
    text = $0; sub(/^#+ +/, "", text); text = tolower(text)
    gsub(/[^a-z0-9 _-]/, "", text); gsub(/ /, "-", text)
    anchor[FILENAME "#" text] = 1
  }
  {
    line = $0
    while (match(line, /\]\([^)]*\)/)) {
      link = substr(line, RSTART + 2, RLENGTH - 3)
      line = substr(line, RSTART + RLENGTH)
      if (link !~ /^[a-z]+:/) { links++; from[links] = FILENAME; to[links] = link }
    }
    line = $0
    while (match(line, /`make [A-Za-z0-9-]+/)) {
      name = substr(line, RSTART + 6, RLENGTH - 6)
      line = substr(line, RSTART + RLENGTH)
      if (name !~ /[A-Z]/ && name !~ /-$/ && name !~ /^-/) { named++; named_in[named] = FILENAME; named_as[named] = name }
    }
  }
  function resolve(folder, path,   parts, n, i, out, k) {
    if (folder != "") path = folder "/" path
    n = split(path, parts, "/"); k = 0
    for (i = 1; i <= n; i++) {
      if (parts[i] == "." || parts[i] == "") continue
      if (parts[i] == ".." && k > 0) { k--; continue }
      out[++k] = parts[i]
    }
    path = ""
    for (i = 1; i <= k; i++) path = path (i > 1 ? "/" : "") out[i]
    return path
  }
  function exists(path,   line) {
    if (path in seen) return seen[path]
    seen[path] = ((getline line < path) >= 0)
    close(path)
    return seen[path]
  }
  END {
    status = 0
    for (i = 1; i <= links; i++) {
      link = to[i]; path = link; hash = ""
      if (index(link, "#")) { path = substr(link, 1, index(link, "#") - 1); hash = substr(link, index(link, "#") + 1) }
      folder = from[i]; if (!sub(/\/[^\/]*$/, "", folder)) folder = ""
      file = path == "" ? from[i] : resolve(folder, path)
      if (!exists(file)) { print from[i] ": the link " link " leads to no file"; status = 1 }
      else if (hash != "" && !((file "#" hash) in anchor)) {
        print from[i] ": the link " link " leads to no heading of " file; status = 1
      }
    }
    for (i = 1; i <= named; i++) if (!(named_as[i] in target)) {
      print named_in[i] ": `make " named_as[i] "` names no target of the Makefile or mk/"; status = 1
    }
    exit status
  }' - README.md docs/*.md
