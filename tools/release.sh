#!/usr/bin/env bash
# The release command: builds update.exe as it ships and writes, into one folder, the stripped program, its debug
# symbols apart (tied to it by a debug link and the build id), and a manifest of every file (size, MD5, SHA-256),
# signed with Authenticode when the publisher's certificate is set. Beside it, the client's side of the
# self-update, built, stripped and signed the same way: update_handoff.dll (a plain C interface) and
# update-handoff.exe, with what a client is built against: include/update_handoff.h, lib/libupdate_handoff.dll.a
# (MinGW), lib/update_handoff.lib (MSVC) and lib/update_handoff.def.
#
# Usage: tools/release.sh --server <base address> [--public-key <file or 64 hex digits>]... [--target i686|x86_64]
#                         [--out <folder>] [--allow-plain-http] [--allow-unsigned-lists] [--without-runtime-gate]
#                         [--without-field-report] [--max-rate <bytes per second>] [--build-dir <folder>]
#   --server      the update server's base address (UPDATE_SERVER_BASE; no default): https://..., or http://...
#                 with --allow-plain-http
#   --public-key  the publisher's Ed25519 public key (UPDATE_PUBLIC_KEY): its file as update-publish keygen
#                 wrote it (or one holding the 64 digits alone), or the digits themselves; the updater takes
#                 only file lists signed with its private half. Given twice while keys change (the old and the
#                 new), the updater takes lists signed with either
#   --target      i686 (default: the product) or x86_64 (the twin the tests run on 64-bit-only kernels)
#   --without-runtime-gate  for a client that does not use the WebView2 runtime: update.exe does not ask to
#                 install it when it is missing, and updates all the same
#   --without-field-report  update.exe sends no report of its runs (<server>/get/update/report?..., see
#                 docs/releasing-safely.md)
#   --max-rate    caps the update run with the window at that many bytes per second, for players on shared or
#                 metered links (UPDATER_MAX_RATE; default none); the client's update.maxrate overrides it
#   --out         the release folder (default build/release/<target>): new, empty, or an earlier release, which
#                 is replaced whole once the new one is complete
#   --build-dir   the build tree (default build/release-<target>), for two releases built at once
#   --help        this text
# Two risks are refused unless named (exit code 2, before anything is built); a release that takes one says so
# in a warning and in its manifest:
#   --allow-plain-http      an http:// server: anyone on the way can read and change the answers and files
#   --allow-unsigned-lists  no --public-key: the updater installs whatever file list the server answers
# The version resource's names, from the environment when set: UPDATER_PRODUCT_NAME, UPDATER_FILE_DESCRIPTION,
# UPDATER_COMPANY_NAME, UPDATER_COPYRIGHT.
# Signing, from the environment (never from files in this tree):
#   UPDATER_SIGN_PKCS12=<file.p12>, or UPDATER_SIGN_CERT=<cert.pem> with UPDATER_SIGN_KEY=<key.pem>
#   UPDATER_SIGN_PASSWORD_FILE=<file holding the key's password>, when the key has one
#   UPDATER_TIMESTAMP_URL=<RFC 3161 time-stamp server>, optional
set -euo pipefail
root=$(cd -P "$(dirname "$0")/.." && pwd)
fail() { echo "release: $*" >&2; exit 2; }
# A public key's 64 hexadecimal digits, from its file (a first line naming the kind, or the digits alone) or as
# given; a private key file is refused without showing what it holds.
public_key_of() {
    local hex=$1
    if [ -f "$1" ]; then
        ! grep -q '^update-publish private key' "$1" ||
            fail "$1 is a private key file; --public-key takes the public one (keep the private key off build machines)"
        hex=$(grep -v '^update-publish public key' "$1" | tr -d ' \t\r\n')
    fi
    [[ $hex =~ ^[0-9a-fA-F]{64}$ ]] ||
        fail "--public-key takes the public key file update-publish keygen wrote, or its 64 hexadecimal digits"
    echo "$hex"
}
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }

target=i686 server= key= out= tree= allow_http= allow_unsigned= runtime_gate=ON field_report=ON max_rate=0
while [ $# -gt 0 ]; do
    case $1 in
    --target | --server | --public-key | --out | --max-rate | --build-dir) [ $# -ge 2 ] || fail "$1 needs a value" ;;&
    --target) target=$2 ;;
    --server) server=$2 ;;
    --public-key) key=${key:+$key,}$(public_key_of "$2") || exit 2 ;;
    --out) out=$(realpath -m "$2") ;;
    --build-dir) tree=$(realpath -m "$2") ;;
    --max-rate) max_rate=$2; [[ $max_rate =~ ^(0|[1-9][0-9]{0,17})$ ]] || fail "--max-rate is a number of bytes per second" ;;
    --allow-plain-http) allow_http=1; shift; continue ;;
    --allow-unsigned-lists) allow_unsigned=1; shift; continue ;;
    --without-runtime-gate) runtime_gate=OFF; shift; continue ;;
    --without-field-report) field_report=OFF; shift; continue ;;
    --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
    esac
    shift 2
done
case $target in i686 | x86_64) ;; *) fail "--target is i686 or x86_64" ;; esac

# The risks a release takes only when its command names them.
risks=()
case ${server,,} in
https://?*) ;;
http://?*)
    [ -n "$allow_http" ] || fail "refused: $server is plain http, whose answers and files anyone on the way can read and change; use an https:// server, or accept that with --allow-plain-http"
    risks+=("plain http: anyone on the way to $server can read and change its answers and files") ;;
'') fail "refused: no --server; name the update server's base address, https://..." ;;
*) fail "--server is an https:// (or, with --allow-plain-http, http://) base address, not $server" ;;
esac
if [ -z "$key" ]; then
    [ -n "$allow_unsigned" ] || fail "refused: without --public-key the updater installs whatever file list the server answers; give the publisher's key, or accept that with --allow-unsigned-lists"
    risks+=("unsigned lists: no --public-key, the updater installs whatever file list the server answers")
fi
for risk in "${risks[@]}"; do echo "release: WARNING: $risk" >&2; done
out=${out:-$root/build/release/$target}

# Signing settings: all of one kind or none, files named from outside the tree.
sign_files=() signing=()
if [ -n "${UPDATER_SIGN_PKCS12:-}" ]; then
    [ -z "${UPDATER_SIGN_CERT:-}${UPDATER_SIGN_KEY:-}" ] || fail "set UPDATER_SIGN_PKCS12 or UPDATER_SIGN_CERT and UPDATER_SIGN_KEY, not both"
    sign_files=("$UPDATER_SIGN_PKCS12") signing=(-pkcs12 "$(realpath -m "$UPDATER_SIGN_PKCS12")")
elif [ -n "${UPDATER_SIGN_CERT:-}${UPDATER_SIGN_KEY:-}" ]; then
    [ -n "${UPDATER_SIGN_CERT:-}" ] && [ -n "${UPDATER_SIGN_KEY:-}" ] || fail "UPDATER_SIGN_CERT and UPDATER_SIGN_KEY go together"
    sign_files=("$UPDATER_SIGN_CERT" "$UPDATER_SIGN_KEY")
    signing=(-certs "$(realpath -m "$UPDATER_SIGN_CERT")" -key "$(realpath -m "$UPDATER_SIGN_KEY")")
elif [ -n "${UPDATER_SIGN_PASSWORD_FILE:-}${UPDATER_TIMESTAMP_URL:-}" ]; then
    fail "a password file or time-stamp server is set, but no certificate (UPDATER_SIGN_PKCS12, or UPDATER_SIGN_CERT and UPDATER_SIGN_KEY)"
fi
if [ ${#signing[@]} -gt 0 ]; then
    if [ -n "${UPDATER_SIGN_PASSWORD_FILE:-}" ]; then
        sign_files+=("$UPDATER_SIGN_PASSWORD_FILE")
        # osslsigncode reads the password from its file itself: it never appears on a command line.
        signing+=(-readpass "$(realpath -m "$UPDATER_SIGN_PASSWORD_FILE")")
    fi
    [ -n "${UPDATER_TIMESTAMP_URL:-}" ] && signing+=(-ts "$UPDATER_TIMESTAMP_URL")
    for file in "${sign_files[@]}"; do
        [ -f "$file" ] || fail "$file does not exist"
        case $(realpath -m "$file") in "$root"/*) fail "$file lies in the source tree; keep signing secrets outside it" ;; esac
    done
fi
# The output is replaced whole: only an earlier release, or nothing, may be there.
if [ -e "$out" ] && [ -n "$(ls -A "$out" 2>/dev/null)" ] && [ ! -f "$out/manifest.txt" ]; then
    fail "$out holds files that are not a release; choose a new or empty folder"
fi

cd "$root"
host=$target-w64-mingw32
tree=${tree:-build/release-$target}
bash tools/bootstrap.sh >/dev/null
names=()
for name in UPDATER_PRODUCT_NAME UPDATER_FILE_DESCRIPTION UPDATER_COMPANY_NAME UPDATER_COPYRIGHT; do
    [ -n "${!name:-}" ] && names+=("-D$name=${!name}")
done
cmake -S . -B "$tree" -G Ninja --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-$target.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPDATER_TESTS=OFF -DUPDATE_SERVER_BASE="$server" -DUPDATE_PUBLIC_KEY="$key" \
    -DUPDATER_RUNTIME_GATE=$runtime_gate -DUPDATER_FIELD_REPORT=$field_report -DUPDATER_MAX_RATE=$max_rate \
    "${names[@]}" >/dev/null
cmake --build "$tree" --target update update_handoff_dll update-handoff
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")

# Made beside the output and moved into place complete: a failed step leaves the earlier release as it was.
mkdir -p "$(dirname "$out")"
work=$(mktemp -d "$out.making-XXXXXX")
trap 'rm -rf "$work"; echo "release: failed; $out is as it was" >&2' EXIT
# A built program or DLL as it ships: the symbols first, then the file without them, linked to them by name and
# CRC (.gnu_debuglink), as gdb looks them up; both keep the linker's build id, by which a crash dump's module is
# matched.
build_id_of() { $host-objdump -p "$1" | sed -n 's/.*RSDS signature \([0-9a-f]*\).*/\1/p'; }
ship() { # built file, its name in the release
    local name=$2
    $host-objcopy --only-keep-debug "$1" "$work/$name.debug"
    $host-objcopy --strip-all --add-gnu-debuglink="$work/$name.debug" "$1" "$work/$name.unsigned"
    if [ ${#signing[@]} -gt 0 ]; then
        osslsigncode sign "${signing[@]}" -h sha256 -n "$name" -in "$work/$name.unsigned" -out "$work/$name" >/dev/null
        rm "$work/$name.unsigned"
    else
        mv "$work/$name.unsigned" "$work/$name"
    fi
    [ -n "$(build_id_of "$work/$name")" ] || { echo "release: $name carries no build id" >&2; exit 1; }
}
ship "$tree/src/update.exe" update.exe
ship "$tree/handoff/update_handoff.dll" update_handoff.dll
ship "$tree/handoff/update-handoff.exe" update-handoff.exe
build_id=$(build_id_of "$work/update.exe")
if [ ${#signing[@]} -gt 0 ]; then
    signed="signed with Authenticode${UPDATER_TIMESTAMP_URL:+, time-stamped by $UPDATER_TIMESTAMP_URL}"
else
    signed="UNSIGNED: no certificate set (UPDATER_SIGN_PKCS12, or UPDATER_SIGN_CERT and UPDATER_SIGN_KEY)"
fi
# What a client program is built against; the import libraries name the DLL only, not its build.
mkdir "$work/include" "$work/lib"
cp handoff/update_handoff.h "$work/include/"
cp "$tree/handoff/libupdate_handoff.dll.a" "$tree/handoff/update_handoff.lib" handoff/update_handoff.def "$work/lib/"

{
    echo "# update.exe $version for $target, update server $server${key:+, signed lists}; $signed"
    [ "$runtime_gate" = ON ] || echo "# built without the runtime gate: no question when the WebView2 runtime is missing"
    [ "$max_rate" = 0 ] || echo "# the update run is capped at $max_rate bytes per second"
    for risk in "${risks[@]}"; do echo "# accepted risk: $risk"; done
    echo "# build id $build_id"
    echo "# the client's side of the self-update: update_handoff.dll and update-handoff.exe, built and signed alike"
    echo "# file size md5 sha256"
    for file in update.exe update.exe.debug update_handoff.dll update_handoff.dll.debug update-handoff.exe \
        update-handoff.exe.debug include/update_handoff.h lib/libupdate_handoff.dll.a lib/update_handoff.lib \
        lib/update_handoff.def; do
        echo "$file $(stat -c %s "$work/$file") $(md5sum < "$work/$file" | cut -d' ' -f1)" \
            "$(sha256sum < "$work/$file" | cut -d' ' -f1)"
    done
} > "$work/manifest.txt"
rm -rf "$out"
mv "$work" "$out"
chmod 755 "$out" "$out/include" "$out/lib"
trap - EXIT
echo "release: $out: update.exe $version ($(stat -c %s "$out/update.exe") bytes), $signed"
