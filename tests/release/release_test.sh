#!/usr/bin/env bash
# The release command as a publisher runs it: an unsigned i686 update.exe, the same signed with a PKCS#12
# certificate made for this run, and the x86_64 twin signed with a PEM certificate and key, which must still run
# under Wine. Each output is inspected (tests/release/inspect_pe.py) and its manifest checked against its files.
# The signed program that Wine can run here (the x86_64 twin under wine64, the product under 32-bit wine) is run
# with the client stand-in of the Windows test tree for the same loader.
# Usage: tests/release/release_test.sh <kq_stub.exe> <wine|wine64>
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
stub=${1:?usage: release_test.sh <kq_stub.exe> <wine|wine64>}
loader=${2:?usage: release_test.sh <kq_stub.exe> <wine|wine64>}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() { # description, command...
    local what=$1
    shift
    if "$@" >"$work/out.txt" 2>&1; then echo "ok      $what"; else echo "FAILED  $what"; cat "$work/out.txt"; failures=$((failures + 1)); fi
}
version=$(sed -n 's/^project(updater VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# A throwaway code-signing certificate, its key protected by a password kept in a file.
openssl rand -hex 16 > "$work/password"
cp "$work/password" "$work/password.out" # openssl reads a second line for -passout when both name one file
openssl req -x509 -newkey rsa:2048 -days 2 -subj "/CN=update.exe test signing" -addext extendedKeyUsage=codeSigning \
    -passout file:"$work/password" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null &&
    openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -passin file:"$work/password" \
        -passout file:"$work/password.out" -out "$work/cert.p12" || exit 1

manifest_matches() { # release folder: every file's size and digests as the manifest states them
    local file size md5 sha256
    while read -r file size md5 sha256; do
        [ "$(stat -c %s "$1/$file")" = "$size" ] && [ "$(md5sum < "$1/$file" | cut -d' ' -f1)" = "$md5" ] &&
            [ "$(sha256sum < "$1/$file" | cut -d' ' -f1)" = "$sha256" ] || return 1
    done < <(grep -v '^#' "$1/manifest.txt")
    [ "$(grep -vc '^#' "$1/manifest.txt")" = 2 ]
}

echo "== release: i686, unsigned"
bash tools/release.sh --out "$work/i686" > "$work/release.log" 2>&1 || { cat "$work/release.log"; exit 1; }
check "the command says the release is unsigned" grep -q "UNSIGNED: no certificate set" "$work/release.log"
check "update.exe as shipped" python3 tests/release/inspect_pe.py "$work/i686/update.exe" "$work/i686/update.exe.debug" \
    "$version" i386 5000000
check "the manifest matches the files" manifest_matches "$work/i686"
check "no signature to verify" bash -c '! osslsigncode verify -CAfile "$1" -in "$2"' _ "$work/cert.pem" "$work/i686/update.exe"

echo "== release: i686, signed with a PKCS#12 certificate"
UPDATER_SIGN_PKCS12=$work/cert.p12 UPDATER_SIGN_PASSWORD_FILE=$work/password \
    bash tools/release.sh --out "$work/i686-signed" > "$work/release.log" 2>&1 || { cat "$work/release.log"; exit 1; }
check "update.exe as shipped" python3 tests/release/inspect_pe.py "$work/i686-signed/update.exe" \
    "$work/i686-signed/update.exe.debug" "$version" i386 5000000
check "the signature verifies against the certificate" osslsigncode verify -CAfile "$work/cert.pem" -in "$work/i686-signed/update.exe"
check "the manifest matches the signed files" manifest_matches "$work/i686-signed"
check "the password is not shown" bash -c '! grep -qF "$(cat "$1")" "$2" "$3/manifest.txt"' _ "$work/password" \
    "$work/release.log" "$work/i686-signed"

echo "== release: x86_64 twin, signed with a PEM certificate and key"
UPDATER_SIGN_CERT=$work/cert.pem UPDATER_SIGN_KEY=$work/key.pem UPDATER_SIGN_PASSWORD_FILE=$work/password \
    bash tools/release.sh --target x86_64 --out "$work/x86_64" > "$work/release.log" 2>&1 || { cat "$work/release.log"; exit 1; }
check "update.exe as shipped" python3 tests/release/inspect_pe.py "$work/x86_64/update.exe" "$work/x86_64/update.exe.debug" \
    "$version" x86_64 5000000
check "the signature verifies against the certificate" osslsigncode verify -CAfile "$work/cert.pem" -in "$work/x86_64/update.exe"

echo "== release: the signed program run under $loader"
# A pending hand-off: the signed program starts the client and ends at once, without a window.
client=$work/client signed=$work/x86_64/update.exe
[ "$loader" = wine ] && signed=$work/i686-signed/update.exe
mkdir -p "$client" && cp "$signed" "$client/update.exe" && cp "$stub" "$client/kq.exe"
echo '{}' > "$client/update.kq" && echo next > "$client/update.exe.tmp"
(cd "$client" && timeout 120 "$root/tools/wine-run.sh" "$loader" ./update.exe)
# The updater does not wait for the client it starts.
for _ in $(seq 300); do [ -s "$client/kq_started.txt" ] && break; sleep 0.1; done
timeout 60 "$root/tools/wine-run.sh" "$loader" wineserver -w # the client's own hand-off ends before the folder goes
check "the signed program ran and started the client" grep -q -- "--handle-update-request" "$client/kq_started.txt"

echo "== release: $([ $failures -eq 0 ] && echo passed || echo "$failures FAILED")"
[ $failures -eq 0 ]
