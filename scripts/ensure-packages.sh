#!/bin/sh
# Installs whichever of the named Debian packages this machine lacks (as root, with
# apt-get); elsewhere says what is missing and fails.
set -eu
missing=""
for package in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages:$missing (install them, or run as root)" >&2
  exit 1
fi
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
# Another install running beside this one (a second checkout's `make test`) holds
# dpkg's lock for a while: wait for it rather than fail.
lock_wait="-o DPkg::Lock::Timeout=600"
# shellcheck disable=SC2086
apt-get $lock_wait update -qq
# shellcheck disable=SC2086
apt-get $lock_wait install -y -qq --no-install-recommends $missing >/dev/null
