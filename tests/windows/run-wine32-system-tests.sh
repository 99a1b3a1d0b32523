#!/bin/sh
# The 32-bit Windows program's hardware faults, on a whole emulated 32-bit PC: qemu-user
# gives Wine no trap number, so the processor-fault rows run here instead, in one boot
# of Debian's linux-image-686 under qemu-system-i386 (pure emulation: no KVM needed).
#
#   tests/windows/run-wine32-system-tests.sh ROUTE IMGDIR_EXE FAULT_PROBE_EXE MKIMAGE
#
# ROUTE is the folder that tests/windows/wine32-route.sh prints: its root (Debian's
# 32-bit Wine) and its prefix serve as they are, shared read-only with the guest over
# 9p at the same path; the guest's own root is an initramfs of busybox-static:i386, the
# kernel's 9p and virtio modules and a script that lists the sample with IMGDIR_EXE and
# runs each fault row of FAULT_PROBE_EXE, then powers off. The kernel and busybox come
# from the archive through the route's own APT and are kept beside the route.
#
# ASLR: Wine maps a program at its preferred base whenever it can (and the program is
# the first thing it maps), so left to itself it never moves one. The guest therefore
# also runs copies of IMGDIR_EXE and FAULT_PROBE_EXE moved to a base chosen at random
# for the run, with rebase_copy.exe (beside FAULT_PROBE_EXE): the rewrite of every
# address in the relocation table that Windows makes when it loads a program elsewhere.
# That the copies ran there is read from Wine's loader trace (WINEDEBUG=+loaddll) and
# from the base that the probe writes; their reports must still give the addresses at
# the preferred base, which the symbols of the unmoved files (nm, and addr2line with the
# debug file beside IMGDIR_EXE) must match.
set -eu
export LC_ALL=C
route=$1
tool=$2
probe=$3
mkimage=$4
cache=$(dirname "$route")
apt_conf=$cache/apt/apt.conf

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# --- the kernel and busybox, once --------------------------------------------------

exec 9>"$cache/apt/lock"
flock 9
kernel_version=$(apt-cache -c "$apt_conf" depends linux-image-686:i386 |
  sed -n 's/^ *Depends: \(linux-image-[0-9][^ :]*\).*/\1/p' | head -1)
[ -n "$kernel_version" ] || { echo "FAIL: no linux-image-686 in the archive"; exit 1; }
guest=$cache/system-$kernel_version
if [ ! -f "$guest/vmlinuz" ]; then
  echo "system test: fetching $kernel_version and busybox-static:i386"
  staging=$(mktemp -d "$cache/.system-XXXXXX")
  (cd "$staging" && apt-get -c "$apt_conf" -qq download "$kernel_version:i386" \
    busybox-static:i386)
  dpkg -x "$staging"/linux-image-*.deb "$staging/kernel"
  dpkg -x "$staging"/busybox-static_*.deb "$staging/busybox"
  mkdir -p "$staging/guest/modules"
  cp "$staging"/kernel/boot/vmlinuz-* "$staging/guest/vmlinuz"
  cp "$staging/busybox/bin/busybox" "$staging/guest/busybox"
  # The modules that a 9p share over virtio needs, in the order they depend on.
  for module in drivers/virtio/virtio_ring drivers/virtio/virtio \
    drivers/virtio/virtio_pci_modern_dev drivers/virtio/virtio_pci_legacy_dev \
    drivers/virtio/virtio_pci fs/netfs/netfs fs/fscache/fscache net/9p/9pnet \
    net/9p/9pnet_virtio fs/9p/9p; do
    cp "$staging"/kernel/lib/modules/*/kernel/"$module".ko "$staging/guest/modules/"
    basename "$module" >>"$staging/guest/modules/order"
  done
  chmod -R go+rX "$staging/guest"
  mv -T "$staging/guest" "$guest" || [ -f "$guest/vmlinuz" ]
  rm -rf "$staging"
fi
exec 9>&-

# --- the guest's root and the job -------------------------------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/imgdir-system-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/initramfs/bin" "$work/job"
cp "$guest/busybox" "$work/initramfs/bin/busybox"
cp -r "$guest/modules" "$work/initramfs/modules"
cp "$tool" "$work/job/imgdir.exe"
cp "$probe" "$work/job/fault_probe.exe"
cp "$(dirname "$probe")/rebase_copy.exe" "$work/job/rebase_copy.exe"
# A base on a 64 KiB boundary from 0x01000000 to 0x10FF0000, as ASLR would choose one.
base=$(printf '0x%08X' $((0x01000000 + $(od -An -N2 -tu2 /dev/urandom) % 4096 * 0x10000)))
echo "$base" >"$work/job/base"
"$mkimage" sample "$work/job/sample.img"
"$mkimage" sample-listing "$work/sample.listing"
# Each row: the probe's argument and the run-time error it must give.
cat >"$work/job/rows" <<'EOF'
read-null 216
illegal 216
divide 200
privileged 218
stack 202
EOF
cat >"$work/initramfs/init" <<EOF
#!/bin/busybox sh
/bin/busybox --install -s /bin
mkdir -p /proc /sys /dev /tmp /job /etc "$route"
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
while read -r module; do insmod "/modules/\$module.ko"; done </modules/order
mount -t 9p -o trans=virtio,version=9p2000.L,ro route "$route"
mount -t 9p -o trans=virtio,version=9p2000.L job /job
# Wine's root is the guest's /usr and /lib; its loader runs natively here, so the
# route's preloader (which starts qemu-user) gives way to one that runs it directly.
ln -s "$route/root/usr" /usr
ln -s "$route/root/lib" /lib
echo '#!/bin/sh' >/tmp/wine-preloader
echo 'exec "\$@"' >>/tmp/wine-preloader
chmod 755 /tmp/wine-preloader
mount --bind /tmp/wine-preloader /usr/lib/wine/wine-preloader
echo "root:x:0:0:root:/tmp:/bin/sh" >/etc/passwd
cp -a "$route/prefix" /tmp/prefix
export HOME=/tmp WINEPREFIX=/tmp/prefix WINEDEBUG=-all WINEDLLOVERRIDES=wineboot.exe=d
export WINESERVER=/usr/lib/wine/wineserver32
mkdir /tmp/run
cd /tmp/run
/usr/lib/wine/wine /job/imgdir.exe /job/sample.img >/job/listing.out 2>&1
echo "\$?" >/job/listing.status
cp log.txt /job/listing.txt
# The copies at the run's base: the listing, a report, the fault rows.
# (rebase_copy runs from the guest's own memory: Wine reads each section of an image
# with one read, and 9p gives a read longer than its message size short.)
mkdir /tmp/moved
cp /job/rebase_copy.exe /tmp/rebase_copy.exe
for program in imgdir fault_probe; do
  /usr/lib/wine/wine /tmp/rebase_copy.exe /job/\$program.exe /tmp/moved/\$program.exe \
    \$(cat /job/base) >>/job/rebase.out 2>&1
done
rm log.txt
WINEDEBUG=+loaddll /usr/lib/wine/wine /tmp/moved/imgdir.exe /job/sample.img \
  >/job/moved-listing.out 2>/job/moved-listing.trace
echo "\$?" >/job/moved-listing.status
cp log.txt /job/moved-listing.txt
/usr/lib/wine/wine /tmp/moved/imgdir.exe /job/missing.img >/job/moved-missing.out 2>/job/moved-missing.err
echo "\$?" >/job/moved-missing.status
while read -r row error; do
  /usr/lib/wine/wine /tmp/moved/fault_probe.exe "\$row" >"/job/\$row.out" 2>"/job/\$row.err"
  echo "\$?" >"/job/\$row.status"
done </job/rows
sync
poweroff -f
EOF
chmod 755 "$work/initramfs/init"
(cd "$work/initramfs" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initramfs.gz"

started=$(date +%s)
timeout 600 qemu-system-i386 -m 1024 -nographic -no-reboot -monitor none \
  -kernel "$guest/vmlinuz" -initrd "$work/initramfs.gz" \
  -append "console=ttyS0 quiet panic=-1" \
  -virtfs "local,path=$route,mount_tag=route,security_model=none,readonly=on" \
  -virtfs "local,path=$work/job,mount_tag=job,security_model=none" \
  </dev/null >"$work/console.log" 2>&1 || true
echo "system test: one boot of $kernel_version in $(($(date +%s) - started)) s"

# --- the results ------------------------------------------------------------------

failures=0
cases=0
cases=$((cases + 1))
if [ "$(cat "$work/job/listing.status" 2>/dev/null)" != 0 ]; then
  fail "listing: status $(cat "$work/job/listing.status" 2>/dev/null || echo none):" \
    "$(tail -5 "$work/console.log")"
elif ! cmp -s "$work/job/listing.txt" "$work/sample.listing"; then
  fail "listing: log.txt is not the sample's listing"
fi

# The moved copies: where they ran, their listing, and a report that addr2line resolves
# on the zip's program (with its debug file beside it) to the listing run and start-up.
cases=$((cases + 1))
loaded=$(sed -n 's/.*Loaded L".*imgdir\.exe" at \([0-9A-Fa-f]*\):.*/\1/p' \
  "$work/job/moved-listing.trace" 2>/dev/null | head -1)
if [ "$(printf '%d' "0x${loaded:-0}")" != "$(printf '%d' "$base")" ] || [ "$base" = 0x00400000 ]; then
  fail "the moved program ran at '${loaded:-?}', not at the run's base $base:" \
    "$(cat "$work/job/rebase.out" 2>/dev/null)"
elif [ "$(cat "$work/job/moved-listing.status" 2>/dev/null)" != 0 ] ||
  ! cmp -s "$work/job/moved-listing.txt" "$work/sample.listing"; then
  fail "the moved program's listing: status $(cat "$work/job/moved-listing.status" 2>/dev/null)"
fi
cases=$((cases + 1))
addr2line=i686-w64-mingw32-addr2line
report=$(tr -d '\r' <"$work/job/moved-missing.out" 2>/dev/null)
if [ "$(cat "$work/job/moved-missing.status" 2>/dev/null)" != 2 ]; then
  fail "the moved program on a missing image: status" \
    "$(cat "$work/job/moved-missing.status" 2>/dev/null), '$report'"
elif ! command -v "$addr2line" >/dev/null; then
  fail "no $addr2line to resolve the moved program's report"
else
  # shellcheck disable=SC2046 # one word a location
  "$addr2line" -e "$tool" $(echo "$report" | sed -n '2,3s/^ *\$\([0-9A-F]*\)$/0x\1/p') \
    >"$work/where" 2>&1
  { grep -q 'catalogue_run\.cpp:[0-9]' "$work/where" && grep -q 'startup\.cpp:[0-9]' "$work/where"; } ||
    fail "the moved program's report does not resolve on $tool: $report / $(cat "$work/where")"
fi
echo "system test: the copies ran at $base (the programs' preferred base is 0x00400000)"

# Each fault row, on the moved probe: the exit code; the report's location, which is
# the faulting instruction's address at the preferred base, in the probe's own
# expectation and in the symbol table of the unmoved probe (nm); its frame lines; and
# the base the probe ran at.
while read -r row error; do
  cases=$((cases + 1))
  status=$(cat "$work/job/$row.status" 2>/dev/null || echo none)
  first=$(sed -n '1s/\r$//p' "$work/job/$row.out" 2>/dev/null)
  frames=$(sed -n '3,$s/\r$//p' "$work/job/$row.out" 2>/dev/null | sed '/^$/d')
  location=$(sed -n 's/^location \$\([0-9A-F]*\)\r\{0,1\}$/\1/p' "$work/job/$row.err" 2>/dev/null)
  want=$(sed -n 's/^frame \(\$[0-9A-F]*\)\r\{0,1\}$/  \1/p' "$work/job/$row.err" 2>/dev/null)
  ran=$(sed -n 's/^base \$\([0-9A-F]*\)\r\{0,1\}$/\1/p' "$work/job/$row.err" 2>/dev/null)
  symbol=$(i686-w64-mingw32-nm "$probe" 2>/dev/null |
    awk -v name="probe_$(echo "$row" | tr - _)_at" '$3 == name { print toupper($1) }')
  if [ "$status" != "$error" ]; then
    fail "$row: exit code $status, expected $error; $first"
  elif ! echo "$first" | grep -qx "Runtime error $error at \\\$[0-9A-F]\{8\}"; then
    fail "$row: report '$first'"
  elif [ "$(printf '%d' "0x${ran:-0}")" != "$(printf '%d' "$base")" ]; then
    fail "$row: the probe ran at \$${ran:-?}, not at the run's base $base"
  elif [ -n "$location" ] && [ "$first" != "Runtime error $error at \$$location" ]; then
    # (The probe names the faulting instruction, except for the stack overflow.)
    fail "$row: report '$first', the faulting instruction is at \$$location"
  elif [ -n "$location" ] && [ "$location" != "$symbol" ]; then
    fail "$row: the probe expects \$$location, its symbol table says \$${symbol:-?}"
  elif [ -n "$want" ] && [ "$frames" != "$want" ]; then
    fail "$row: frame lines '$frames', expected '$want'"
  fi
done <"$work/job/rows"
echo "32-bit Windows on a 32-bit PC: $cases cases, $failures failed"
[ "$failures" -eq 0 ]
