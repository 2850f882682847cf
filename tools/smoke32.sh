#!/usr/bin/env bash
# The product itself, end to end: the release update.exe (i686, as tools/release.sh ships it, with the tests'
# tree's public key) under 32-bit Wine against nginx on loopback, driven as a player would: a whole update (a
# Chinese name, a new folder, a deferred file, the program's own new copy handed off to the client stand-in, the
# client started with its command line), then a forged list that the keyed program refuses with every file
# left as it was. It checks the files and update.log, not timings.
#
# 32-bit programs run natively where the kernel runs them (tools/runs-32bit.sh). Elsewhere they run through
# qemu's user-mode emulation: a binfmt entry for i386 programs is registered for this run only and removed at
# its end, also on failure. The 32-bit program runs in a 64-bit prefix, as on 64-bit Windows (WoW64): the
# prefix is made by 64-bit Wine at native speed and kept between runs.
# Usage: tools/smoke32.sh [work folder, default build/smoke32]
set -uo pipefail
root=$(cd -P "$(dirname "$0")/.." && pwd)
work=$(mkdir -p "${1:-$root/build/smoke32}" && cd "${1:-$root/build/smoke32}" && pwd) || exit 1
cd "$root"
deps=${UPDATER_DEPS:-/opt/updater-deps}
binfmt=/proc/sys/fs/binfmt_misc
entry=updater-i386
fail() { echo "smoke32: $*" >&2; exit 1; }

bash tools/bootstrap.sh >/dev/null || exit 1

# --- 32-bit programs for this run -------------------------------------------------------------------------
mounted= registered=
release_emulation() {
    [ -n "$registered" ] && echo -1 > "$binfmt/$entry"
    [ -n "$mounted" ] && umount "$binfmt"
    registered= mounted=
}
trap release_emulation EXIT
trap 'exit 130' INT TERM
if bash tools/runs-32bit.sh; then
    echo "== 32-bit programs run natively"
else
    echo "== 32-bit programs run through qemu-i386 for this run"
    if [ ! -f "$binfmt/status" ]; then
        mount -t binfmt_misc binfmt_misc "$binfmt" || fail "cannot mount $binfmt"
        mounted=1
    fi
    if [ ! -f "$binfmt/$entry" ]; then
        # ELF, 32-bit, little-endian, an executable or shared object, for the i386: qemu opens the interpreter
        # when the entry is made (F), so that it works from any mount namespace.
        echo ":$entry:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:/usr/bin/qemu-i386-static:F" \
            > "$binfmt/register" || fail "cannot register the i386 binfmt entry"
        registered=1
    fi
    /usr/lib/wine/wine --version >/dev/null 2>&1 || fail "32-bit Wine does not start under qemu-i386"
fi

# --- the pieces: the release, the client stand-in, the publisher --------------------------------------------
echo "== building"
cmake -S . -B build/native -G Ninja >/dev/null && cmake --build build/native --target update-publish >/dev/null ||
    fail "update-publish does not build"
cmake -S . -B build/windows -G Ninja --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null &&
    cmake --build build/windows --target kq_stub >/dev/null || fail "the i686 client stand-in does not build"
publish=build/native/publisher/update-publish
signing=build/windows/tests/signing
bash tools/release.sh --target i686 --server http://127.0.0.1:7777 --allow-plain-http \
    --public-key "$(cat "$signing/public.hex")" --out "$work/update-release" >/dev/null || fail "the release does not build"

# --- a prefix kept between runs --------------------------------------------------------------------------
export UPDATER_WINEPREFIX=$deps/wineprefix-smoke32
if [ ! -f "$UPDATER_WINEPREFIX/.smoke32-ready" ]; then
    echo "== making the Wine prefix $UPDATER_WINEPREFIX (once)"
    rm -rf "$UPDATER_WINEPREFIX"
    xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
        tools/wine-run.sh wine64 wineboot -i
        tools/wine-run.sh wine64 reg add "HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}" \
            /v pv /t REG_SZ /d 120.0.2210.91 /f
        tools/wine-run.sh wine64 wineserver -w' >/dev/null 2>&1
    [ -f "$UPDATER_WINEPREFIX/system.reg" ] || fail "the Wine prefix could not be made"
    touch "$UPDATER_WINEPREFIX/.smoke32-ready"
fi

# --- the installation and the release -----------------------------------------------------------------------
client=$work/client release=$work/release site=$work/server
rm -rf "$client" "$release" "$site" && mkdir -p "$client" "$release/资源" || exit 1
cp "$work/update-release/update.exe" "$client/update.exe"
cp build/windows/tests/kq_stub.exe "$client/kq.exe"
printf 'old data\n' > "$client/数据.pak"
printf 'old plug-in\n' > "$client/plugin.dll"
printf 'server=127.0.0.1\n' > "$client/配置.ini"
head -c 3000000 /dev/urandom > "$release/数据.pak"
printf 'new plug-in\n' > "$release/plugin.dll"
cp "$client/配置.ini" "$release/"
printf '新的说明\n' > "$release/资源/说明.txt"
# The program's next version: the same build with bytes after its image, which Windows loads the same way.
cp "$work/update-release/update.exe" "$release/update.exe" && printf 'next version\n' >> "$release/update.exe"
"$publish" publish "$release" http://127.0.0.1:7777/files "$site/site" --deferred plugin.dll \
    --key "$signing/private.hex" --release 1 >/dev/null || fail "the release does not publish"

# --- a player's run: the window found, the start button pressed, or the window closed once the log says $2 ----
winpath() { echo "Z:${1//\//\\}"; }
play() { # start|close, the log line to wait for before closing
    tools/serve-site.sh "$site" xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
        (cd "$1" && exec "$4/tools/wine-run.sh" wine64 "$5") &
        updater=$!
        window=
        for _ in $(seq 1800); do # the first start of an emulated Wine takes minutes
            window=$(xdotool search --name "在线更新系统" 2>/dev/null | head -n 1)
            [ -n "$window" ] && break
            kill -0 $updater 2>/dev/null || break
            sleep 0.5
        done
        if [ -n "$window" ]; then
            eval "$(xdotool getwindowgeometry --shell "$window")"
            # The 480x180 window: the start button is centred 444 px right of and 49 px below its corner, the
            # close button 464 and 15.
            for _ in $(seq 900); do
                xdotool getwindowname "$window" >/dev/null 2>&1 || break
                if [ "$2" = start ]; then
                    xdotool mousemove $((X + 444)) $((Y + 49)) click 1
                elif grep -qF "$3" "$1/update.log" 2>/dev/null; then
                    xdotool mousemove $((X + 464)) $((Y + 15)) click 1
                fi
                sleep 1
            done
        fi
        wait $updater
        # The client stand-in runs on after the updater; it finishes the hand-off before the server ends.
        for _ in $(seq 600); do [ -s "$1/kq_started.txt" ] && break; sleep 0.5; done
        timeout 600 "$4/tools/wine-run.sh" wine64 wineserver -w' _ "$client" "$1" "${2:-}" "$root" \
        "$(winpath "$client/update.exe")" > "$work/play-$1.log" 2>&1
}

failures=0
check() { # description, command...
    local what=$1
    shift
    if "$@" >/dev/null 2>&1; then echo "ok      $what"; else echo "FAILED  $what"; failures=$((failures + 1)); fi
}
logged() { grep -qF "$1" "$client/update.log"; }

echo "== a whole update, signed as release 1"
# In the background and waited for, so that an interruption ends this script (and its emulation) at once.
play start & wait $!
check "数据.pak updated" cmp "$release/数据.pak" "$client/数据.pak"
check "the new folder 资源 and 说明.txt in it" cmp "$release/资源/说明.txt" "$client/资源/说明.txt"
check "配置.ini left as it was" cmp "$release/配置.ini" "$client/配置.ini"
check "plugin.dll deferred: the new version waits in plugin.dll.tmp" cmp "$release/plugin.dll" "$client/plugin.dll.tmp"
check "the program's own new copy installed by the client's hand-off" cmp "$release/update.exe" "$client/update.exe"
check "no hand-off record left" test ! -e "$client/update.kq" -a ! -e "$client/update.exe.tmp"
check "the client started with its command line" grep -q -- "--handle-update-request" "$client/kq_started.txt"
check "update.log: the signed release accepted" logged "check: signed release 1 accepted"
check "update.log: every listed file decided" logged "file list: 5 records"
check "update.log: the download run" logged "download run finished: 2 of 4 installed"
check "update.log: the hand-off record written" logged "hand-off record update.kq written"
check "update.log: the client started" logged "client started: kq.exe --handle-update-request"

echo "== a forged list: one digest changed after signing"
python3 - "$site/site/get/update/patch" "$(md5sum < "$release/plugin.dll" | cut -d' ' -f1)" <<'PY' || exit 1
import json, sys
path, digest = sys.argv[1], sys.argv[2]
answer = json.load(open(path, encoding="utf-8"))
answer["ResultData"] = answer["ResultData"].replace(digest, "0" * 32)
json.dump(answer, open(path, "w", encoding="utf-8"), ensure_ascii=False)
PY
before=$(cd "$client" && find . -type f ! -name update.log ! -name 'kq_*.txt' -exec md5sum {} + | sort)
rm -f "$client/kq_started.txt"
play close "check: the file list is not signed by the publisher's key: refused" & wait $!
check "update.log: the forged list refused" logged "check: the file list is not signed by the publisher's key: refused"
check "every file as it was" test "$before" = "$(cd "$client" && find . -type f ! -name update.log ! -name 'kq_*.txt' -exec md5sum {} + | sort)"
check "the client started all the same" grep -q -- "--handle-update-request" "$client/kq_started.txt"

[ "$failures" -eq 0 ] || { echo "== update.log"; cat "$client/update.log"; }
echo "== 32-bit smoke: $([ "$failures" -eq 0 ] && echo passed || echo "FAILED ($failures)")"
[ "$failures" -eq 0 ]
