#!/usr/bin/env bash
# The release command as a publisher runs it: an unsigned i686 update.exe, the same signed with a PKCS#12
# certificate made for this run, and the x86_64 twin signed with a PEM certificate and key, which must still run
# under Wine. Each output is inspected (tests/release/inspect_pe.py) and its manifest checked against its files.
# Settings that must fail do, leaving the earlier release as it was; a plain-http server or a missing publisher
# key is refused before anything is built unless the command names the risk. The signed x86_64 twin runs under
# wine64, and the signed product too where 32-bit Wine runs, each with the client stand-in of the Windows test tree.
# Beside update.exe, the hand-off's DLL and program are checked alike, and clients are built against each release
# folder with the MinGW and MSVC link lines of docs/client-side.md (the MSVC one with clang and lld-link).
# Usage: tests/release/release_test.sh <kq_stub.exe of that tree> <its loader: wine or wine64>
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
stub=${1:?usage: release_test.sh <kq_stub.exe> <wine|wine64>}
loader=${2:?usage: release_test.sh <kq_stub.exe> <wine|wine64>}
# Only this run's throwaway certificate signs, and no time-stamp server outside this machine is asked.
unset UPDATER_SIGN_PKCS12 UPDATER_SIGN_CERT UPDATER_SIGN_KEY UPDATER_SIGN_PASSWORD_FILE UPDATER_TIMESTAMP_URL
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
    [ "$(grep -vc '^#' "$1/manifest.txt")" = 10 ] && grep -q '^# build id [0-9a-f]\{32\}$' "$1/manifest.txt"
}
# The client's side as shipped beside update.exe: the DLL exporting the C interface alone and the command-line
# program, each checked as update.exe is, and their signatures where update.exe's is checked.
handoff_shipped() { # release folder, machine, signed|unsigned
    check "update_handoff.dll as shipped" python3 tests/release/inspect_pe.py "$1/update_handoff.dll" \
        "$1/update_handoff.dll.debug" "$version" "$2" 5000000 "$3" dll:CompleteUpdateHandOff,StartUpdatePrefetch,StartUpdateRepair,UpdateHandOffVersion
    check "update-handoff.exe as shipped" python3 tests/release/inspect_pe.py "$1/update-handoff.exe" \
        "$1/update-handoff.exe.debug" "$version" "$2" 5000000 "$3" console
    [ "$3" = signed ] || return 0
    local file
    for file in update_handoff.dll update-handoff.exe; do
        check "$file's signature verifies against the certificate" osslsigncode verify -CAfile "$work/cert.pem" -in "$1/$file"
    done
}
# A hand-off waiting in a client folder, as the updater records it (paths as Wine names them).
leave_hand_off() { # client folder
    local windows="Z:${1//\//\\\\}" md5
    echo next > "$1/update.exe.tmp"
    md5=$(md5sum < "$1/update.exe.tmp" | cut -c1-32)
    printf '{"source":"%s","target":"%s","md5":"%s","process_id":"1"}' "$windows\\\\update.exe.tmp" \
        "$windows\\\\update.exe" "$md5" > "$1/update.kq"
}
# The program signed and runnable: a pending hand-off makes it start the client and end at once, without a window.
runs_under() { # loader, update.exe, kq_stub.exe
    local client
    client=$(mktemp -d "$work/client-XXXX")
    cp "$2" "$client/update.exe" && cp "$3" "$client/kq.exe"
    leave_hand_off "$client"
    (cd "$client" && timeout 120 "$root/tools/wine-run.sh" "$1" ./update.exe)
    # The updater does not wait for the client it starts; the client's own hand-off ends before the folder goes.
    for _ in $(seq 300); do [ -s "$client/kq_started.txt" ] && break; sleep 0.1; done
    timeout 60 "$root/tools/wine-run.sh" "$1" wineserver -w
    grep -q -- "--handle-update-request" "$client/kq_started.txt"
}

# A release as a publisher makes it: an https server and the publisher's key (any 64 hex digits build), here
# while keys change: the new key's file as update-publish keygen writes it, and the old key's digits.
publisher_key=$(openssl rand -hex 32)
printf 'update-publish public key (Ed25519)\n%s\n' "$(openssl rand -hex 32)" > "$work/publisher.pub"
printf 'update-publish private key (Ed25519)\n%s\n' "$(openssl rand -hex 32)" > "$work/publisher.key"
keyed=(--server https://updates.example.com --public-key "$work/publisher.pub" --public-key "$publisher_key")

echo "== release: the risks refused before anything is built, unless named"
refused_risk() { # expected words, then the command's options: exit code 2, that one line, no output folder
    local words=$1 before
    shift
    before=$(ls -A --full-time build/release 2>/dev/null) # the default output's parent
    bash tools/release.sh "$@" > "$work/release.log" 2>&1
    [ $? = 2 ] && [ "$(wc -l < "$work/release.log")" = 1 ] && grep -q -- "$words" "$work/release.log" &&
        [ -z "$(find "$work" -maxdepth 1 -name 'refused*')" ] &&
        [ "$(ls -A --full-time build/release 2>/dev/null)" = "$before" ]
}
check "no options: no server" refused_risk "no --server"
check "an http server without --allow-plain-http" refused_risk "is plain http, .*--allow-plain-http" \
    --server http://127.0.0.1:7777 --allow-unsigned-lists --out "$work/refused"
check "no public key without --allow-unsigned-lists" refused_risk "whatever file list .*--allow-unsigned-lists" \
    --server https://updates.example.com --out "$work/refused"
check "a server neither http nor https" refused_risk "not ftp://" --server ftp://updates.example.com \
    --allow-plain-http --allow-unsigned-lists --out "$work/refused"
check "a private key file as the public key, its content not shown" refused_risk "is a private key file" \
    --server https://updates.example.com --public-key "$work/publisher.key" --out "$work/refused"
check "the private key's digits nowhere in the output" bash -c '! grep -qf <(tail -n 1 "$1") "$2"' _ \
    "$work/publisher.key" "$work/release.log"
check "a public key that is neither a key file nor 64 digits" refused_risk "or its 64 hexadecimal digits" \
    --server https://updates.example.com --public-key "$work/missing.pub" --out "$work/refused"
# Past the risks, an output folder that is not a release stops the command, still before the build.
mkdir "$work/other" && echo mine > "$work/other/notes.txt"
went_on() { # the expected warning (none when empty), then the command's options
    local warning=$1
    shift
    bash tools/release.sh "$@" --out "$work/other" > "$work/release.log" 2>&1
    [ $? = 2 ] && grep -q "holds files that are not a release" "$work/release.log" &&
        [ "$(grep -c WARNING "$work/release.log")" = "$([ -n "$warning" ] && echo 1 || echo 0)" ] &&
        { [ -z "$warning" ] || grep -q "WARNING: $warning" "$work/release.log"; }
}
check "https with a key needs nothing and warns of nothing" went_on "" "${keyed[@]}"
check "--allow-plain-http goes on, with its warning" went_on "plain http" \
    --server http://127.0.0.1:7777 --public-key "$publisher_key" --allow-plain-http
check "--allow-unsigned-lists goes on, with its warning" went_on "unsigned lists" \
    --server https://updates.example.com --allow-unsigned-lists

echo "== release: i686, unsigned, for a plain-http loopback server without a key"
bash tools/release.sh --server http://127.0.0.1:7777 --allow-plain-http --allow-unsigned-lists --out "$work/i686" \
    > "$work/release.log" 2>&1 || { cat "$work/release.log"; exit 1; }
check "the command says the release is unsigned" grep -q "UNSIGNED: no certificate set" "$work/release.log"
check "the command warns of both risks" test "$(grep -c "WARNING: \(plain http\|unsigned lists\)" "$work/release.log")" = 2
check "the manifest records both risks" \
    test "$(grep -c "^# accepted risk: \(plain http\|unsigned lists\)" "$work/i686/manifest.txt")" = 2
check "update.exe as shipped" python3 tests/release/inspect_pe.py "$work/i686/update.exe" "$work/i686/update.exe.debug" \
    "$version" i386 5000000 unsigned
check "the manifest matches the files" manifest_matches "$work/i686"
handoff_shipped "$work/i686" i386 unsigned

echo "== release: i686, signed with a PKCS#12 certificate"
UPDATER_SIGN_PKCS12=$work/cert.p12 UPDATER_SIGN_PASSWORD_FILE=$work/password \
    bash tools/release.sh "${keyed[@]}" --out "$work/i686-signed" > "$work/release.log" 2>&1 || { cat "$work/release.log"; exit 1; }
check "update.exe as shipped" python3 tests/release/inspect_pe.py "$work/i686-signed/update.exe" \
    "$work/i686-signed/update.exe.debug" "$version" i386 5000000 signed
check "the signature verifies against the certificate" osslsigncode verify -CAfile "$work/cert.pem" -in "$work/i686-signed/update.exe"
check "the manifest matches the signed files" manifest_matches "$work/i686-signed"
handoff_shipped "$work/i686-signed" i386 signed
check "the password is not shown" bash -c '! grep -qF "$(cat "$1")" "$2" "$3/manifest.txt"' _ "$work/password" \
    "$work/release.log" "$work/i686-signed"

echo "== release: x86_64 twin, signed with a PEM certificate and key"
UPDATER_SIGN_CERT=$work/cert.pem UPDATER_SIGN_KEY=$work/key.pem UPDATER_SIGN_PASSWORD_FILE=$work/password \
    bash tools/release.sh "${keyed[@]}" --target x86_64 --out "$work/x86_64" > "$work/release.log" 2>&1 ||
        { cat "$work/release.log"; exit 1; }
check "update.exe as shipped" python3 tests/release/inspect_pe.py "$work/x86_64/update.exe" "$work/x86_64/update.exe.debug" \
    "$version" x86_64 5000000 signed
check "the signature verifies against the certificate" osslsigncode verify -CAfile "$work/cert.pem" -in "$work/x86_64/update.exe"
check "the manifest matches the files" manifest_matches "$work/x86_64"
handoff_shipped "$work/x86_64" x86_64 signed

echo "== release: settings that must fail, with the earlier release left as it was"
cp -a "$work/i686-signed" "$work/before"
refused() { # what the command must refuse, as environment assignments, then its expected words
    local words=$1
    shift
    env "$@" bash tools/release.sh "${keyed[@]}" --out "$work/i686-signed" > "$work/release.log" 2>&1 && return 1
    grep -q "$words" "$work/release.log" && diff -r "$work/before" "$work/i686-signed" >/dev/null
}
echo wrong > "$work/wrong"
check "a wrong password" refused "failed; .* is as it was" UPDATER_SIGN_PKCS12="$work/cert.p12" UPDATER_SIGN_PASSWORD_FILE="$work/wrong"
check "a certificate without its key" refused "go together" UPDATER_SIGN_CERT="$work/cert.pem"
check "a password file without a certificate" refused "no certificate" UPDATER_SIGN_PASSWORD_FILE="$work/password"
check "a key in the source tree" refused "source tree" UPDATER_SIGN_PKCS12="$root/CMakeLists.txt"
check "an output folder that is not a release" bash -c '! bash tools/release.sh "${@:2}" --out "$1" >/dev/null 2>&1 &&
    [ -f "$1/notes.txt" ]' _ "$work/other" "${keyed[@]}"

echo "== release: the signed programs run under Wine"
twin_stub=build/windows64/tests/kq_stub.exe
[ -f "$twin_stub" ] || { cmake -S . -B build/windows64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake >/dev/null &&
    cmake --build build/windows64 --target kq_stub >/dev/null; }
check "the signed x86_64 twin ran and started the client" runs_under wine64 "$work/x86_64/update.exe" "$twin_stub"
[ "$loader" = wine ] && check "the signed product ran and started the client" runs_under wine "$work/i686-signed/update.exe" "$stub"

echo "== release: clients built against the release folders with the link lines the client's page gives"
# MinGW: the page's line, the client (tests/handoff_dll_client.c, in C90) importing the bare names from the DLL.
mingw_client() { # release folder, compiler prefix, client folder
    mkdir -p "$3" && "$2-gcc" -std=c90 -Wall -Wextra -Wpedantic -Werror tests/handoff_dll_client.c -I"$1/include" \
        -L"$1/lib" -lupdate_handoff -o "$3/kq.exe" && imports_bare_names "$2-objdump" "$3/kq.exe"
}
imports_bare_names() { # objdump, image
    "$1" -p "$2" | grep -A4 "DLL Name: update_handoff.dll" > "$work/imports.txt" &&
        grep -qw CompleteUpdateHandOff "$work/imports.txt" && grep -qw UpdateHandOffVersion "$work/imports.txt"
}
# Beside the release's DLL, under Wine, the client completes a waiting hand-off.
client_completes() { # loader, release folder, client folder
    cp "$2/update_handoff.dll" "$3/" && echo current > "$3/update.exe" && leave_hand_off "$3" &&
        (cd "$3" && timeout 120 "$root/tools/wine-run.sh" "$1" ./kq.exe "Z:${3//\//\\}" "$version") &&
        [ "$(cat "$3/update.exe")" = next ] && [ ! -e "$3/update.kq" ]
}
check "i686: gcc ... -lupdate_handoff builds a client" mingw_client "$work/i686-signed" i686-w64-mingw32 "$work/client32"
check "x86_64: gcc ... -lupdate_handoff builds a client" mingw_client "$work/x86_64" x86_64-w64-mingw32 "$work/client64"
check "the x86_64 client completes a hand-off beside the DLL" client_completes wine64 "$work/x86_64" "$work/client64"
[ "$loader" = wine ] &&
    check "the i686 client completes a hand-off beside the DLL" client_completes wine "$work/i686-signed" "$work/client32"
# MSVC's side, with MSVC-compatible tools in place of cl and link: clang compiling the header as C89 for the MSVC
# ABI (also with /Gz's stdcall default, which the header's __cdecl must override) and lld-link taking
# update_handoff.lib, as link.exe takes a library lib.exe made; the result imports the bare names.
msvc_client() { # release folder, clang target, link machine, extra compiler options...
    local release=$1 target=$2 machine=$3
    shift 3
    printf '#include "update_handoff.h"\nint __cdecl Client(const char* folder)\n{\n    %s\n}\n' \
        'return UpdateHandOffVersion()[0] ? CompleteUpdateHandOff(folder, 30000u) : -1;' > "$work/msvc_client.c"
    clang --target="$target" -std=c89 -Wall -Wextra -Wpedantic -Werror "$@" -I"$release/include" -c \
        "$work/msvc_client.c" -o "$work/msvc_client.obj" &&
        lld-link /dll /noentry /nodefaultlib /machine:"$machine" /export:Client "$work/msvc_client.obj" \
            "$release/lib/update_handoff.lib" /out:"$work/msvc_client.dll" &&
        imports_bare_names x86_64-w64-mingw32-objdump "$work/msvc_client.dll"
}
check "i686: an MSVC-ABI client links update_handoff.lib" msvc_client "$work/i686-signed" i686-pc-windows-msvc x86
check "i686: so does one built with stdcall as its default" msvc_client "$work/i686-signed" i686-pc-windows-msvc x86 \
    -Xclang -fdefault-calling-conv=stdcall
check "x86_64: an MSVC-ABI client links update_handoff.lib" msvc_client "$work/x86_64" x86_64-pc-windows-msvc x64

echo "== release: $([ $failures -eq 0 ] && echo passed || echo "$failures FAILED")"
[ $failures -eq 0 ]
