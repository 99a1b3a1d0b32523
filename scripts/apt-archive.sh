#!/bin/sh
# Which Debian archive this machine's APT uses, as APT itself reads its sources: the
# one-line /etc/apt/sources.list, the deb822 /etc/apt/sources.list.d/*.sources and the
# one-line sources.list.d/*.list, options and all.
#
#   scripts/apt-archive.sh [RELEASE]            the archive's address (the first source
#                                               of suite RELEASE), as debootstrap takes it
#   scripts/apt-archive.sh --backports [RELEASE]
#                                               one-line sources for the archive's
#                                               suites of RELEASE (RELEASE itself,
#                                               RELEASE-updates, RELEASE-security...),
#                                               `deb URI SUITE COMPONENT...`, with
#                                               RELEASE-backports after each source of
#                                               RELEASE itself (unless APT has it)
#
# RELEASE is a codename; the machine's own (VERSION_CODENAME of /etc/os-release) when
# none is given. A source counts when it carries packages (`deb`, not `deb-src`), names
# a suite of RELEASE (by name, or by the codename its Release file gives once the lists
# are read: `stable` counts), has the component main, and is Debian's (its Release file
# says Origin: Debian; before the lists are read every source is taken as one). Suites
# are written by codename. APT_CONFIG and APT's other settings are honoured, so that
# APT can be pointed at other source files.
#
# With no source of RELEASE itself (a security source alone is not the archive), it
# says what to add and where, and fails.
set -eu
export LC_ALL=C

mode=address
if [ "${1:-}" = --backports ]; then
  mode=backports
  shift
fi
release=${1:-$(. /etc/os-release && echo "${VERSION_CODENAME:-}")}
[ -n "$release" ] || { echo "apt-archive: no VERSION_CODENAME in /etc/os-release" >&2; exit 1; }

# `apt-get indextargets` lists every index of every source APT reads. With
# --no-release-info it lists them before any list is read; without it, only the read
# ones, but with their Release file's Codename and Origin.
all=$(apt-get indextargets --no-release-info) ||
  { echo "apt-archive: APT could not read its sources (apt-get indextargets)" >&2; exit 1; }
known=$(apt-get indextargets 2>/dev/null || :)

printf '%s\n\n@@\n%s\n\n' "$known" "$all" | awk -v release="$release" -v mode="$mode" '
  # Records of "Key: value" lines, an empty line after each. Those before the marker
  # tell what the Release files say of each source; those after it are the sources.
  function flush(   key) {
    if (!("Repo-URI" in f)) { delete f; return }
    key = f["Repo-URI"] SUBSEP f["Release"]
    if (!after) {
      if ("Codename" in f) codename[key] = f["Codename"]
      if ("Origin" in f) origin[key] = f["Origin"]
    } else if (f["Target-Of"] == "deb") {
      if (!(key in seen)) { seen[key] = 1; order[++count] = key }
      if (!((key, f["Component"]) in has)) {
        has[key, f["Component"]] = 1
        components[key] = components[key] " " f["Component"]
      }
    }
    delete f
  }
  $0 == "@@" { flush(); after = 1; next }
  /^$/ { flush(); next }
  {
    i = index($0, ":")
    if (i) { value = substr($0, i + 1); sub(/^ /, "", value); f[substr($0, 1, i - 1)] = value }
  }
  END {
    flush()
    for (i = 1; i <= count; i++) {
      key = order[i]
      split(key, part, SUBSEP)
      uri = part[1]; sub(/\/+$/, "", uri)
      suite = key in codename ? codename[key] : part[2]
      if (suite != release && index(suite, release "-") != 1) continue
      if (key in origin && origin[key] != "Debian") continue
      if (components[key] " " !~ / main /) continue
      line[++lines] = "deb " uri " " suite components[key]
      listed[uri, suite] = 1
      if (suite != release) continue
      if (archive == "") archive = uri
      backports[lines] = "deb " uri " " release "-backports" components[key]
    }
    if (archive == "") {
      printf "apt-archive: APT reads no source of Debian'"'"'s %s suite (the archive)", \
        release > "/dev/stderr"
      if (lines) {
        printf "; of %s it reads only:", release > "/dev/stderr"
        for (i = 1; i <= lines; i++) printf "\n  %s", line[i] > "/dev/stderr"
      }
      printf "\nAdd the archive, URI being a Debian mirror'"'"'s address, either as a line " \
        "of /etc/apt/sources.list:\n  deb URI %s main\nor as a stanza of " \
        "/etc/apt/sources.list.d/debian.sources:\n  Types: deb\n  URIs: URI\n" \
        "  Suites: %s %s-updates\n  Components: main\n" \
        "(`apt-get indextargets` shows the sources APT reads.)\n", release, release, release \
        > "/dev/stderr"
      exit 1
    }
    if (mode == "address") { print archive; exit }
    for (i = 1; i <= lines; i++) {
      print line[i]
      if (i in backports) {
        split(backports[i], word, " ")
        if (!((word[2], word[3]) in listed)) print backports[i]
      }
    }
  }'
