#!/usr/bin/env bash
# Runs a command in a whole emulated machine whose kernel runs 32-bit programs, for hosts whose kernel does not:
# qemu-system-x86_64 boots Debian's own amd64 kernel with this host's root file system as its root (read-only,
# under a layer in the guest's memory) and the project's folder shared writable at the same path. The command
# runs there with bash, in the project's folder; its output streams here and its exit code is this script's.
# The guest has its own loopback (a server started inside it takes no port of the host's) and no other network.
#
# Usage: tools/vm32.sh [--prepare] 'command'
#   --prepare      only make the guest's kernel and initramfs (cached in $UPDATER_DEPS/vm32), boot nothing
# Settings (environment): VM32_TIMEOUT   seconds the whole guest may run (default 3600), then it is ended
#                         VM32_SMP       emulated processors (default 1: Wine starts faster on one)
#                         VM32_MEM       guest memory (default 4G)
# Exit codes: the command's; 124 when the time limit ended the guest; 125 when the guest did not boot or
# ended without the command's exit code (a command that itself exits 124 or 125 reads the same).
# The command runs as root in the guest: run this as root, as the test command is.
set -uo pipefail
root=$(cd -P "$(dirname "$0")/.." && pwd)
deps=${UPDATER_DEPS:-/opt/updater-deps}
cache=$deps/vm32
# The kernel's modules that mount the two shares and the layer over the root, in the order they load.
modules=(virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci netfs fscache 9pnet
         9pnet_virtio 9p overlay virtio-rng)
fail() { echo "vm32: $*" >&2; exit 125; }

# Debian's packages, unpacked into the cache and never installed: the host's /boot and packages stay as they are.
download_package() { # $1 = package, $2 = folder to unpack into
    local debs=$making/debs
    mkdir -p "$debs"
    if ! (cd "$debs" && apt-get download -q "$1" >/dev/null 2>&1); then
        # Lists older than the mirror name versions it no longer has.
        apt-get update -q >/dev/null 2>&1
        (cd "$debs" && apt-get download -q "$1" >/dev/null) || fail "cannot download Debian's package $1"
    fi
    mkdir -p "$2" && dpkg -x "$(ls -t "$debs/$1"_*.deb | head -n 1)" "$2" || fail "cannot unpack $1"
}

# The cache is made in a folder of its own and renamed into place whole; its stamp names the kernel package and
# the init script's digest, so a changed script makes a new initramfs and a fresh clone reuses the cache.
stamp() { echo "$1 $(sha256sum < "$root/tools/vm32-init.sh" | cut -d' ' -f1)"; }
prepare() {
    [ -f "$cache/ready" ] && [ "$(cat "$cache/ready")" = "$(stamp "$(cut -d' ' -f1 "$cache/ready")")" ] && return 0
    command -v qemu-system-x86_64 >/dev/null || fail "qemu-system-x86_64 is missing (bash tools/bootstrap.sh installs it)"
    echo "vm32: making the guest's kernel and initramfs in $cache (once)" >&2
    mkdir -p "$deps" && making=$(mktemp -d "$deps/vm32.making-XXXXXX") || fail "cannot write to $deps"
    trap 'rm -rf "$making"' EXIT
    # The kernel that Debian's linux-image-amd64 points at today.
    local kernel_package
    kernel_package=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n 1)
    [ -n "$kernel_package" ] || { apt-get update -q >/dev/null 2>&1
        kernel_package=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n 1); }
    [ -n "$kernel_package" ] || fail "cannot find Debian's amd64 kernel package"
    local unpacked=$making/unpacked
    download_package "$kernel_package" "$unpacked/kernel"
    download_package busybox-static "$unpacked/busybox"
    cp "$unpacked"/kernel/boot/vmlinuz-* "$making/vmlinuz" || fail "no kernel in $kernel_package"

    local initramfs=$making/initramfs.d module
    mkdir -p "$initramfs"/{bin,lib/modules,proc,sys,dev,tmp}
    cp "$unpacked/busybox/bin/busybox" "$initramfs/bin/busybox"
    for module in "${modules[@]}"; do
        cp "$(find "$unpacked"/kernel/lib/modules/*/kernel -name "$module.ko" | head -n 1)" "$initramfs/lib/modules/" ||
            fail "no module $module in $kernel_package"
    done
    printf '%s\n' "${modules[@]}" > "$initramfs/lib/modules/order"
    install -m 755 "$root/tools/vm32-init.sh" "$initramfs/init"
    (cd "$initramfs" && find . | "$unpacked/busybox/bin/busybox" cpio -o -H newc -R 0:0 2>/dev/null | gzip -1) \
        > "$making/initramfs.cpio.gz" || fail "cannot pack the initramfs"
    rm -rf "$unpacked" "$initramfs"
    stamp "$kernel_package" > "$making/ready"
    rm -rf "$cache" && mv "$making" "$cache" || fail "cannot move the cache into $cache"
    trap - EXIT
}

prepare_only=
[ "${1:-}" = --prepare ] && { prepare_only=1; shift; }
[ -n "$prepare_only" ] || [ $# -ge 1 ] || { sed -n '8,16s/^# \{0,1\}//p' "$0" >&2; exit 2; }
# The folder's path goes on the kernel's command line and into qemu's options, which split at blanks and commas.
case $root in *[[:space:],\'\"]*) fail "the project's folder $root has a blank, comma or quote in its path: move it" ;; esac
prepare
[ -n "$prepare_only" ] && exit 0

# The command and its exit code pass through a folder of the shared project folder, one per run.
run=$(mktemp -d "$root/build/.vm32-run.XXXXXX" 2>/dev/null) ||
    { mkdir -p "$root/build" && run=$(mktemp -d "$root/build/.vm32-run.XXXXXX"); } || fail "cannot make a run folder"
trap 'rm -rf "$run"' EXIT
printf '%s\n' "$*" > "$run/command.sh"
console=$run/console.log
started=$(date +%s)
# With SMAP on, qemu 7.2's software emulation faults Wine's return from system calls (a guest kernel oops ends
# every Wine process): -smap. The kernel's quiet options keep its console to the command's output.
timeout --foreground -k 10 "${VM32_TIMEOUT:-3600}" \
    qemu-system-x86_64 \
    -accel tcg,thread=multi,tb-size=1024 -cpu max,-smap -smp "${VM32_SMP:-1}" -m "${VM32_MEM:-4G}" \
    -machine pc -nodefaults -no-user-config -display none -monitor none -serial stdio -no-reboot \
    -kernel "$cache/vmlinuz" -initrd "$cache/initramfs.cpio.gz" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1 tsc=reliable mitigations=off vm32.work=$root vm32.run=$run" \
    -fsdev local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap \
    -device virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot \
    -fsdev "local,id=work,path=$root,security_model=none" -device virtio-9p-pci,fsdev=work,mount_tag=work \
    -device virtio-rng-pci -nic none </dev/null | sed -u "s/\r$//" | tee "$console"
status=${PIPESTATUS[0]}
echo "vm32: guest ran $(($(date +%s) - started)) s" >&2
# timeout's own code, or a kill's when qemu did not end on its signal.
[ "$status" -eq 124 ] || [ "$status" -eq 137 ] && { echo "vm32: time limit of ${VM32_TIMEOUT:-3600} s reached, the guest was ended" >&2; exit 124; }
grep -q '^vm32-init: ready' "$console" || fail "the guest did not boot (qemu exit code $status; its console is above)"
[ -f "$run/status" ] || fail "the guest ended without the command's exit code (a crash or a kernel fault: see above)"
exit "$(cat "$run/status")"
