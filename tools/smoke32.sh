#!/usr/bin/env bash
# The product itself, end to end: the release update.exe (i686, as tools/release.sh ships it, with a key pair of
# the smoke's own) under 32-bit Wine against nginx, driven as a player would on an X display:
#   1. release 2 with one digest changed after signing: refused, every file as it was, the client started;
#      the install's rollout number drawn;
#   2. release 2 as signed and staged for 99 % of installs beside release 1's answer, a whole update: a file
#      patched from the player's version, a file that left the release removed, a new folder named in Chinese, a
#      deferred file, the program's own new copy handed off to the client (a C program using the release's
#      update_handoff.dll), the client started with its command line;
#   3. release 3, published four days ago with a one-day life: refused as expired, every file as it was;
#   4. release 3 published anew, downloaded ahead (update.exe --prefetch, as the client starts it while the game
#      runs): no window, the new file verified in its .tmp, nothing installed, the client not started;
#   5. the next start: the files downloaded ahead installed without a file requested, the window closing by
#      itself, the client started.
# It checks the files, the client's records and update.log, never timings, and keeps a screenshot of the window
# from each scene in <work>/shots.
#
# Everything is prepared here: the release, the client, the sites, and a Wine prefix for 32-bit programs
# (tools/wow64-prefix.sh). The scenes run where 32-bit programs run: on this machine when
# its kernel runs them (tools/runs-32bit.sh), otherwise in the emulated machine of tools/vm32.sh, which has its
# own loopback for nginx.
# Usage: tools/smoke32.sh [work folder, default build/smoke32]
set -uo pipefail
root=$(cd -P "$(dirname "$0")/.." && pwd)
fail() { echo "smoke32: $*" >&2; exit 1; }
title=在线更新系统

# ---------------------------------------------------------------------------------------------------------------
# The scenes, where 32-bit programs run: smoke32.sh --scenes <work> <prefix>. The client folder is copied into memory
# first (in the emulated machine a program started from the shared folder crashes in its C runtime's start-up;
# no Windows disk does that), and back into <work>/after-<scene> after each scene. The forged list comes first,
# while the client is outdated: taken, it would change files.
scenes() { # work folder, Wine prefix
    local work=$1 here
    here=$(mktemp -d /tmp/smoke32-XXXXXX) || return 1
    export WINEPREFIX=$2 WINEDEBUG=-all
    export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml="
    if [ -z "${VM32:-}" ]; then
        # Here the prefix is written to: a copy for this run, as the emulated machine's layer in memory is.
        cp -a "$2" "$here/prefix" && export WINEPREFIX=$here/prefix || return 1
    fi
    local client=$here/client
    cp -a "$work/client" "$client" && mkdir -p "$here/screen" "$work/shots" || return 1
    export SMOKE32_SCREEN=$here/screen/Xvfb_screen0
    exec 8> "$here/display"
    Xvfb -displayfd 8 -screen 0 1024x600x24 -fbdir "$here/screen" -nolisten tcp >/dev/null 2>&1 &
    smoke32_xvfb=$! smoke32_here=$here
    trap '/usr/lib/wine/wineserver64 -k 2>/dev/null; kill $smoke32_xvfb 2>/dev/null; rm -rf "$smoke32_here"' EXIT
    for _ in $(seq 100); do [ -s "$here/display" ] && break; sleep 0.1; done
    export DISPLAY=:$(head -n 1 "$here/display")
    /usr/lib/wine/wineserver64 -p # one server for every program of the scenes
    local failed=0
    scene forged close "check: the file list is not signed by the publisher's key: refused" || failed=1
    # That start drew the install's number from the system's source. Release 2 is staged for 99 % of installs:
    # the one number of 100 that stays on release 1 is made 98, so that the next scene's outcome is not a draw's.
    if [ "$(cat "$client/update.rollout" 2>/dev/null)" = 99 ]; then
        echo "   update.rollout: 99 drawn, the one number a 99 % stage leaves out: made 98 for the next scene"
        printf 98 > "$client/update.rollout"
    fi
    scene update start "download run finished" || failed=1
    scene expired close "check: the signed file list expired at" || failed=1
    scene ahead prefetch "download ahead finished" || failed=1
    scene installed closes "its complete .tmp was moved into place" || failed=1
    return $failed
}

# One scene: update.exe started against <work>/server-<name> and played (below), then the client it starts, to its
# end.
scene() {
    local name=$1 action=$2 line=$3
    echo "== scene: $name"
    rm -f "$client/kq_started.txt" "$client/kq_handoff.txt" # the client's records of this scene alone
    # Into a file, not a pipe: Wine's own services, started by the first program, would hold a pipe open.
    bash "$root/tools/serve-site.sh" "$work/server-$name" \
        bash "$root/tools/smoke32.sh" --play "$client" "$action" "$line" "$work/shots/$name.png" \
        > "$work/scene-$name.log" 2>&1
    local status=$?
    cat "$work/scene-$name.log"
    # What a failed scene left running must not meet the next one.
    [ "$status" -eq 0 ] || /usr/lib/wine/wineserver64 -k
    rm -rf "$work/after-$name" && cp -a "$client" "$work/after-$name"
    return "$status"
}

# The player's part of a scene: the start button pressed once the check has listed the files (start), the
# window closed once update.log has the line (close), or nothing while the window closes by itself (closes); a
# screenshot of the window when the line is in the log, and of the screen when something fails. Under emulation
# every step is slow: the loops wait minutes. A download ahead (prefetch) shows no window and is only waited for.
play() { # client folder, start|close|closes|prefetch, log line, screenshot
    local client=$1 action=$2 line=$3 shot=$4 started=$SECONDS
    say() { echo "   $((SECONDS - started)) s: $*"; }
    screen() { python3 "$root/tools/xwd-to-png.py" "$SMOKE32_SCREEN" "$@"; }
    logged() { grep -qF "$1" "$client/update.log" 2>/dev/null; }
    [ "$action" = prefetch ] && { ahead "$client" "$line"; return $?; }
    local updater window= pressed= shown= attempt
    for attempt in 1 2; do
        (cd "$client" && exec wine "$client/update.exe") &
        updater=$!
        for _ in $(seq 600); do
            window=$(xdotool search --name "$title" 2>/dev/null | head -n 1)
            [ -n "$window" ] && break
            kill -0 $updater 2>/dev/null || break
            sleep 0.5
        done
        # Under a loaded emulator Wine's desktop process can start too late for a first program's window; the
        # program then logs so and ends (a second start finds the desktop there). Said, never hidden.
        [ -z "$window" ] && [ $attempt = 1 ] && logged "the update window could not be made" || break
        say "the window could not be made on this first start (update.log says so): started again"
        mv "$client/update.log" "$client/update-first-start.log"
        # That start started the client, as every end does: its records are not the scene's.
        for _ in $(seq 60); do
            pgrep -f "$(basename "$(dirname "$client")").client.kq\.exe" >/dev/null || break
            sleep 0.5
        done
        rm -f "$client/kq_started.txt" "$client/kq_handoff.txt"
    done
    # A window that closes by itself may come and go between two looks.
    if [ -z "$window" ] && [ "$action" = closes ] && logged "the window closed"; then
        say "the window came and went between two looks"
    elif [ -z "$window" ]; then
        screen "${shot%.png}-screen.png"
        say "the window did not show; the screen is in ${shot%.png}-screen.png"
        return 1
    fi
    local X= Y= WIDTH= HEIGHT=
    [ -n "$window" ] && eval "$(xdotool getwindowgeometry --shell "$window")"
    if [ -z "$X" ] && [ "$action" = closes ] && logged "the window closed"; then
        say "the window closed by itself before its place could be read"
    elif [ -z "$X" ]; then
        screen "${shot%.png}-screen.png"
        say "the window went before its place could be read; the screen is in ${shot%.png}-screen.png"
        return 1
    fi
    say "the window shows"
    # The 480x180 window at 96 DPI: the start button is centred 444 px right of and 49 px below its corner, the
    # close button 464 and 15.
    for _ in $(seq 300); do
        kill -0 $updater 2>/dev/null || break
        if [ "$action" = start ] && [ -z "$pressed" ] && logged "file list: "; then
            sleep 1 # the window shows what the check found
            xdotool mousemove $((X + 444)) $((Y + 49)) click 1 && pressed=1 && say "start pressed"
        elif [ -z "$shown" ] && logged "$line"; then
            [ -n "$X" ] && screen "$shot" "$X" "$Y" "$WIDTH" "$HEIGHT"
            shown=1
            say "update.log: $line"
        elif [ -n "$shown" ] && [ "$action" = close ]; then
            xdotool mousemove $((X + 464)) $((Y + 15)) click 1
        fi
        sleep 1
    done
    if kill -0 $updater 2>/dev/null; then
        screen "${shot%.png}-screen.png"
        say "update.exe is still running; the screen is in ${shot%.png}-screen.png"
        return 1
    fi
    wait $updater
    say "update.exe ended"
    # The client runs on after the updater; the scene ends when it has.
    for _ in $(seq 300); do [ -s "$client/kq_started.txt" ] && break; sleep 0.5; done
    # This scene's client alone, by its folder's unique name: other programs called kq.exe may run beside.
    local mine
    mine=$(basename "$(dirname "$client")")
    for _ in $(seq 300); do pgrep -f "$mine.client.kq\.exe" >/dev/null || break; sleep 0.5; done
    say "the client ended"
}

# A download ahead, as the client starts it while the game runs: no window, waited for to its end.
ahead() { # client folder, log line
    local client=$1 line=$2 started=$SECONDS updater
    (cd "$client" && exec wine "$client/update.exe" --prefetch --max-rate 1000000) &
    updater=$!
    for _ in $(seq 600); do
        kill -0 $updater 2>/dev/null || break
        xdotool search --name "$title" >/dev/null 2>&1 && echo "   a window showed for the download ahead"
        sleep 0.5
    done
    if kill -0 $updater 2>/dev/null; then
        echo "   update.exe --prefetch is still running after $((SECONDS - started)) s"
        return 1
    fi
    wait $updater
    echo "   $((SECONDS - started)) s: update.exe --prefetch ended"
    grep -qF "$line" "$client/update.log"
}

case ${1:-} in
--scenes) scenes "$2" "$3"; exit $? ;;
--play) shift; play "$@"; exit $? ;;
esac

# ---------------------------------------------------------------------------------------------------------------
# Here: the pieces, the prefix, the installation and the three sites.
work=$(mkdir -p "${1:-$root/build/smoke32}" && cd "${1:-$root/build/smoke32}" && pwd) || exit 1
cd "$root"
bash tools/bootstrap.sh >/dev/null || exit 1

echo "== building the release (i686), the client and the publisher"
# One build at a time in build/native: the test command's demo builds there too.
mkdir -p build && flock build/.native.lock bash -c \
    'cmake -S . -B build/native -G Ninja >/dev/null && cmake --build build/native --target update-publish >/dev/null' ||
    fail "update-publish does not build"
publish=build/native/publisher/update-publish
signing=$work/signing
# Any key pair does: the release is built for this one, kept with the work folder.
if [ ! -s "$signing/public.hex" ]; then
    mkdir -p "$signing" && "$publish" keygen "$signing/private.hex" "$signing/public.hex" >/dev/null ||
        fail "no key pair"
fi
# A tree of its own: the release command's test may build the product at the same time.
bash tools/release.sh --target i686 --build-dir build/release-smoke32 --server http://127.0.0.1:7777 --allow-plain-http \
    --public-key "$signing/public.hex" --out "$work/update-release" > "$work/release.log" 2>&1 ||
    { cat "$work/release.log"; fail "the release does not build"; }
shipped=$work/update-release
# The client as a studio builds it, with the link line of the client's docs.
i686-w64-mingw32-gcc -std=c90 -O2 -Wall -o "$work/kq.exe" tests/stub_client/kq_dll_stub.c \
    -I"$shipped/include" -L"$shipped/lib" -lupdate_handoff || fail "the client does not build"

prefix=$(bash tools/wow64-prefix.sh) || exit 1
# The emulated machine sees the host's files but not its /tmp: a prefix there (UPDATER_DEPS=/tmp/...) goes with
# the work folder.
if ! bash tools/runs-32bit.sh && [[ $prefix/ == /tmp/* ]]; then
    rm -rf "$work/wow64-prefix" && cp -a "$prefix" "$work/wow64-prefix" && prefix=$work/wow64-prefix || exit 1
fi

echo "== the installation and the releases"
client=$work/client earlier=$work/earlier release=$work/release
rm -rf "$client" "$earlier" "$release" "$work"/server-* "$work"/after-* "$work/shots" || exit 1
mkdir -p "$client" "$release/资源" || exit 1
cp "$shipped/update.exe" "$shipped/update_handoff.dll" "$work/kq.exe" "$client/"
head -c 3000000 /dev/urandom > "$client/数据.pak"
printf 'old plug-in\n' > "$client/plugin.dll"
printf 'server=127.0.0.1\n' > "$client/配置.ini"
printf 'gone in release 2\n' > "$client/旧文件.txt"
cp -a "$client" "$earlier" # what players have: the release before
cp "$client/update_handoff.dll" "$client/kq.exe" "$client/配置.ini" "$release/"
# The pak with a few kilobytes changed in its middle: a patch far smaller than the file.
{ head -c 1500000 "$client/数据.pak"; head -c 4096 /dev/urandom; tail -c +1504097 "$client/数据.pak"; } > "$release/数据.pak"
printf 'new plug-in\n' > "$release/plugin.dll"
printf '新的说明\n' > "$release/资源/说明.txt"
# The program's next version: the same build with bytes after its image, which Windows loads the same way.
cp "$shipped/update.exe" "$release/update.exe" && printf 'next version\n' >> "$release/update.exe"
site() { # server name, release number, extra options
    local name=$1 number=$2
    shift 2
    mkdir -p "$work/server-$name"
    $publish publish "$release" http://127.0.0.1:7777/files "$work/server-$name/site" --deferred plugin.dll \
        --earlier "$earlier" --key "$signing/private.hex" --release "$number" "$@" > "$work/publish-$name.log" 2>&1 ||
        { cat "$work/publish-$name.log"; fail "release $number does not publish"; }
}
# Release 2 comes as a staged release: the line's answer is release 1, what the player has, and release 2 is
# staged for 99 % of installs (a staged release needs the content layout).
mkdir -p "$work/server-update"
$publish publish "$earlier" http://127.0.0.1:7777/files "$work/server-update/site" --layout content \
    --key "$signing/private.hex" --release 1 > "$work/publish-update-1.log" 2>&1 ||
    { cat "$work/publish-update-1.log"; fail "release 1 does not publish"; }
site update 2 --layout content --rollout 99 --clean
site forged 2
python3 - "$(readlink -f "$work/server-forged/site")/get/update/patch" "$(md5sum < "$release/plugin.dll" | cut -d' ' -f1)" <<'PY' || exit 1
import json, sys
path, digest = sys.argv[1], sys.argv[2]
answer = json.load(open(path, encoding="utf-8"))
if digest not in answer["ResultData"]:
    sys.exit("smoke32: the list has no digest " + digest + " to forge")
answer["ResultData"] = answer["ResultData"].replace(digest, "0" * 32)
json.dump(answer, open(path, "w", encoding="utf-8"), ensure_ascii=False)
PY
rm -f "$(readlink -f "$work/server-forged/site")/get/update/patch.gz"
# Release 3 changes a file; published four days ago with a one-day life, it expired three days ago, beyond the
# day's grace for a player's clock.
printf 'server=10.0.0.1\n' > "$release/配置.ini"
publish="faketime -f -4d $publish" site expired 3 --expires 1
# Release 3 again, now within its life: downloaded ahead from one site, installed at the next start from a
# second of the same files (each scene's nginx logs its own requests).
site ahead 3
site installed 3

# ---------------------------------------------------------------------------------------------------------------
if bash tools/runs-32bit.sh; then
    echo "== the scenes, on this machine"
    bash tools/smoke32.sh --scenes "$work" "$prefix"
else
    echo "== the scenes, in the emulated machine (tools/vm32.sh)"
    # The machine writes back only into the project's folder.
    case $work/ in "$root"/*) ;; *) fail "the work folder must lie in $root to run in the emulated machine" ;; esac
    VM32_TIMEOUT=${VM32_TIMEOUT:-1800} bash tools/vm32.sh "bash tools/smoke32.sh --scenes '$work' '$prefix'"
fi
ran=$?

failures=0
check() { # description, command...
    local what=$1
    shift
    if "$@" >/dev/null 2>&1; then echo "ok      $what"; else echo "FAILED  $what"; failures=$((failures + 1)); fi
}
logged() { grep -qF "$2" "$work/after-$1/update.log"; }
# The files a scene must keep as they were; the install's rollout number is drawn by the first start.
files() { (cd "$1" && find . -type f ! -name 'update*.log' ! -name 'kq_*.txt' ! -name update.rollout -exec md5sum {} + | sort) || echo "no $1"; }
echo "== 1. release 2 forged after signing, before the update"
check "the scenes ran to their end" test "$ran" -eq 0
check "every file as it was" test "$(files "$work/client")" = "$(files "$work/after-forged")"
check "the client started all the same" grep -q -- "--handle-update-request" "$work/after-forged/kq_started.txt"
check "update.log: the forged list refused" logged forged "check: the file list is not signed by the publisher's key: refused"
check "a screenshot of the window" test -s "$work/shots/forged.png"
after=$work/after-update
echo "== 2. release 2, a whole update"
check "数据.pak patched from the player's version" cmp "$release/数据.pak" "$after/数据.pak"
check "the new folder 资源 and 说明.txt in it" cmp "$release/资源/说明.txt" "$after/资源/说明.txt"
check "旧文件.txt, which left the release, removed" test ! -e "$after/旧文件.txt"
check "plugin.dll deferred: the new version waits in plugin.dll.tmp" cmp "$release/plugin.dll" "$after/plugin.dll.tmp"
check "plugin.dll itself left for the client" cmp "$earlier/plugin.dll" "$after/plugin.dll"
check "the program's own new copy installed by the client through update_handoff.dll" \
    cmp "$release/update.exe" "$after/update.exe"
check "the client's hand-off completed (result 0)" test "$(cat "$after/kq_handoff.txt" 2>/dev/null)" = 0
check "no hand-off record left" test ! -e "$after/update.kq" -a ! -e "$after/update.exe.tmp"
check "the client started with its command line" grep -q -- "--handle-update-request" "$after/kq_started.txt"
check "update.rollout: the install's number, drawn from the system's source at the first start" \
    grep -qxE '[0-9]{1,2}' "$work/after-forged/update.rollout"
check "update.log: the staged release 2 taken" grep -qE \
    'rollout: release 2 is staged for 99 % of installs; this install.s number is [0-9]+: it takes the staged release' \
    "$after/update.log"
check "update.log: the signed release accepted" logged update "check: signed release 2 accepted"
check "update.log: installed from the patch" grep -qE 'patch .* of "数据.pak": [0-9]+ bytes, applied, digest matches: installed' "$after/update.log"
check "update.log: the removed file" logged update 'file "旧文件.txt": left the release, removed'
check "update.log: the hand-off record written" logged update "hand-off record update.kq written"
check "update.log: the client started" logged update "client started: kq.exe --handle-update-request"
check "update.release: 2" grep -qx 2 "$after/update.release"
check "a screenshot of the window" test -s "$work/shots/update.png"

echo "== 3. release 3 past its expiry"
check "every file as it was" test "$(files "$work/after-update")" = "$(files "$work/after-expired")"
check "the client started all the same" grep -q -- "--handle-update-request" "$work/after-expired/kq_started.txt"
check "update.log: the expired list refused" logged expired "check: the signed file list expired at"
check "update.release still 2" grep -qx 2 "$work/after-expired/update.release"
check "a screenshot of the window" test -s "$work/shots/expired.png"

ahead=$work/after-ahead installed=$work/after-installed
echo "== 4. release 3 downloaded ahead"
check "配置.ini as it was" cmp "$work/after-expired/配置.ini" "$ahead/配置.ini"
check "配置.ini.tmp is release 3's, verified" cmp "$release/配置.ini" "$ahead/配置.ini.tmp"
check "plugin.dll as it was" cmp "$work/after-expired/plugin.dll" "$ahead/plugin.dll"
check "no hand-off record, update.release still 2" test ! -e "$ahead/update.kq" -a "$(cat "$ahead/update.release" 2>/dev/null)" = 2
check "the client not started" test ! -e "$ahead/kq_started.txt"
check "update.log: at most 1000000 bytes per second over 2 connections" logged ahead "started to download ahead: at most 1000000 bytes per second over 2 connections"
check "update.log: verified, waiting for the next start" logged ahead "digest matches: downloaded ahead, waits in .tmp for the next start"
echo "== 5. the next start installs what was downloaded ahead"
check "配置.ini is release 3's" cmp "$release/配置.ini" "$installed/配置.ini"
check "plugin.dll is release 3's" cmp "$release/plugin.dll" "$installed/plugin.dll"
check "no .tmp left" test -z "$(cd "$installed" && find . -name '*.tmp')"
check "no file requested, only the check" test -z "$(grep -v ' /get/update/' "$work/server-installed/nginx-access.log")"
check "update.log: moved into place" logged installed 'file "配置.ini": its complete .tmp was moved into place'
check "update.release: 3" grep -qx 3 "$installed/update.release"
check "the client started" grep -q -- "--handle-update-request" "$installed/kq_started.txt"

[ "$failures" -eq 0 ] || { echo "== update.log"; cat "$work/after-installed/update.log" 2>/dev/null || cat "$work/after-update/update.log"; }
echo "== 32-bit smoke: $([ "$failures" -eq 0 ] && echo passed || echo "FAILED ($failures)"), screenshots in $work/shots"
[ "$failures" -eq 0 ]
