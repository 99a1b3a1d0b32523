# The README's two commands on a fresh Debian system (by hand; not part of make test):
#
#   make test-fresh-root   a debootstrap minbase root of this machine's release, nothing
#                          added, entered with chroot and an empty environment: a
#                          clone of the checkout's HEAD, then the README's
#                          `apt-get update && apt-get install make`, `make run` and
#                          `make test` in it (scripts/fresh-root.sh; as root)
#
# The archive is the one this machine's APT uses (scripts/apt-archive.sh); the base
# root and the downloaded packages are cached in /var/cache/imgdir/fresh-root.

.PHONY: test-fresh-root

test-fresh-root:
	@sh scripts/ensure-packages.sh debootstrap git
	@sh scripts/fresh-root.sh
