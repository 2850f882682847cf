#!/usr/bin/env bash
# The release command: builds update.exe as it ships and writes, into one folder, the stripped program, its debug
# symbols apart (tied to it by a debug link) and a manifest of both (size, MD5, SHA-256), signed with
# Authenticode when the publisher's certificate is set.
#
# Usage: tools/release.sh [--target i686|x86_64] [--server <base address>] [--public-key <64 hex digits>]
#                         [--out <folder>]
#   --target      i686 (default: the product) or x86_64 (the twin the tests run on 64-bit-only kernels)
#   --server      the update server's base address (UPDATE_SERVER_BASE; default http://127.0.0.1:7777)
#   --public-key  the publisher's Ed25519 public key (UPDATE_PUBLIC_KEY; default: none, unsigned lists)
#   --out         the release folder (default build/release/<target>); replaced whole
# Signing, from the environment (never from the tree):
#   UPDATER_SIGN_PKCS12=<file.p12>, or UPDATER_SIGN_CERT=<cert.pem> with UPDATER_SIGN_KEY=<key.pem>
#   UPDATER_SIGN_PASSWORD_FILE=<file holding the key's password>, when the key has one
#   UPDATER_TIMESTAMP_URL=<RFC 3161 time-stamp server>, optional
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

target=i686 server=http://127.0.0.1:7777 key= out=
while [ $# -gt 0 ]; do
    case $1 in
    --target) target=$2 ;;
    --server) server=$2 ;;
    --public-key) key=$2 ;;
    --out) out=$2 ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
    esac
    shift 2
done
case $target in i686 | x86_64) ;; *) echo "release: --target is i686 or x86_64" >&2; exit 2 ;; esac
out=${out:-build/release/$target}
host=$target-w64-mingw32
tree=build/release-$target

bash tools/bootstrap.sh >/dev/null
cmake -S . -B "$tree" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-$target.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DUPDATER_TESTS=OFF -DUPDATE_SERVER_BASE="$server" -DUPDATE_PUBLIC_KEY="$key" >/dev/null
cmake --build "$tree" --target update
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")

rm -rf "$out" && mkdir -p "$out"
built=$tree/src/update.exe
# The symbols first, then the program without them, linked to them by name and CRC (.gnu_debuglink), as gdb and
# crash-dump tools look them up.
$host-objcopy --only-keep-debug "$built" "$out/update.exe.debug"
$host-objcopy --strip-all --add-gnu-debuglink="$out/update.exe.debug" "$built" "$out/update.exe.unsigned"

signing=()
if [ -n "${UPDATER_SIGN_PKCS12:-}" ]; then
    signing=(-pkcs12 "$UPDATER_SIGN_PKCS12")
elif [ -n "${UPDATER_SIGN_CERT:-}" ] && [ -n "${UPDATER_SIGN_KEY:-}" ]; then
    signing=(-certs "$UPDATER_SIGN_CERT" -key "$UPDATER_SIGN_KEY")
fi
if [ ${#signing[@]} -gt 0 ]; then
    # The password is read from its file by osslsigncode itself: it never appears on a command line.
    [ -n "${UPDATER_SIGN_PASSWORD_FILE:-}" ] && signing+=(-readpass "$UPDATER_SIGN_PASSWORD_FILE")
    [ -n "${UPDATER_TIMESTAMP_URL:-}" ] && signing+=(-ts "$UPDATER_TIMESTAMP_URL")
    osslsigncode sign "${signing[@]}" -h sha256 -n "update.exe" -in "$out/update.exe.unsigned" \
        -out "$out/update.exe" >/dev/null
    rm "$out/update.exe.unsigned"
    signed="signed with Authenticode${UPDATER_TIMESTAMP_URL:+, time-stamped by $UPDATER_TIMESTAMP_URL}"
else
    mv "$out/update.exe.unsigned" "$out/update.exe"
    signed="UNSIGNED: no certificate set (UPDATER_SIGN_PKCS12, or UPDATER_SIGN_CERT and UPDATER_SIGN_KEY)"
fi

{
    echo "# update.exe $version for $target, update server $server${key:+, signed lists}; $signed"
    echo "# file size md5 sha256"
    for file in update.exe update.exe.debug; do
        echo "$file $(stat -c %s "$out/$file") $(md5sum < "$out/$file" | cut -d' ' -f1)" \
            "$(sha256sum < "$out/$file" | cut -d' ' -f1)"
    done
} > "$out/manifest.txt"
echo "release: $out: update.exe $version ($(stat -c %s "$out/update.exe") bytes), $signed"
