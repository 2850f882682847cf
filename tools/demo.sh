#!/usr/bin/env bash
# The demo: a client installation with outdated and missing files, a newer release published with
# update-publish and served by nginx on 127.0.0.1:7777, and update.exe run under Wine against it. On a display
# a person presses the start button; without one, Xvfb and a driver press it and save screenshots.
# With --https the release is served over HTTPS on localhost:7443 to an update.exe built for that address, and
# the server's certificate authority is trusted in the demo's Wine prefix as an administrator would install it.
# With --signed the file list is signed (update-publish publish --key) and the client's update.exe is built with
# the matching public key, so that it takes nothing its publisher did not sign.
# The release ships update.exe as tools/release.sh makes it, so the run also replaces the updater itself through
# the hand-off that the client stand-in completes.
# Ends with a short report. Usage: tools/demo.sh [--https] [--signed] [demo folder, default /tmp/updater-demo]
set -uo pipefail
root=$(cd -P "$(dirname "$0")/.." && pwd)
https= signed=
while [ "${1:-}" = --https ] || [ "${1:-}" = --signed ]; do
    [ "$1" = --https ] && https=1 || signed=1
    shift
done
[ -n "$https" ] && [ -n "$signed" ] && { echo "demo: --https and --signed are shown one at a time" >&2; exit 2; }
demo=${1:-/tmp/updater-demo}
mkdir -p "$demo" && demo=$(cd "$demo" && pwd) || exit 1
cd "$root"

bash tools/bootstrap.sh >/dev/null || exit 1

# Where 32-bit programs run, the product itself; elsewhere its 64-bit build (docs/development.md, "Why two Windows trees").
if bash tools/runs-32bit.sh; then
    tree=windows loader=wine arch=i686
else
    tree=windows64 loader=wine64 arch=x86_64
fi
mkdir -p build && flock build/.native.lock bash -c \
    'cmake -S . -B build/native -G Ninja >/dev/null && cmake --build build/native --target update-publish >/dev/null' &&
    cmake -S . -B "build/$tree" -G Ninja --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-$arch.cmake >/dev/null &&
    cmake --build "build/$tree" --target update update_https update_signed kq_stub demo_driver trust_authority \
        >/dev/null || exit 1
updater=build/$tree/src/update.exe base=http://127.0.0.1:7777/files signing=() key=()
[ -n "$https" ] && updater=build/$tree/tests/update_https.exe base=https://localhost:7443/files
# The tests' tree has a signing key of its own (tests/signing), and update_signed carries its public half.
[ -n "$signed" ] && updater=build/$tree/tests/update_signed.exe \
    signing=(--key "build/$tree/tests/signing/private.hex" --release 1) \
    key=(--public-key "build/$tree/tests/signing/public.hex")

rm -rf "$demo" && mkdir -p "$demo"/{client,release/res,shots}
client=$demo/client release=$demo/release

# The release ships the updater as the release command makes it, for the same server and key: the run replaces
# the installed build through the self-update hand-off, which the client stand-in completes. The release command
# makes a plain-http or keyless updater only when told that the demo means it.
risks=()
[ -n "$https" ] || risks+=(--allow-plain-http)
[ -n "$signed" ] || risks+=(--allow-unsigned-lists)
bash tools/release.sh --target $arch --server "${base%/files}" "${key[@]}" "${risks[@]}" \
    --out "$demo/updater-release" >/dev/null || exit 1

# The installed client: an outdated library and plug-in, a current config, no resources yet, the client stand-in.
cp "$updater" "$client/update.exe"
cp "build/$tree/tests/kq_stub.exe" "$client/kq.exe"
printf 'old library\n' > "$client/kq.dll"
printf 'old plug-in\n' > "$client/plugin.dll"
printf 'server=127.0.0.1\n' > "$client/config.ini"
# The newer release: a larger library (so the download shows progress), the same config, a new folder, and a
# plug-in published as deferred: its new version waits in plugin.dll.tmp until the next start installs it.
head -c 40000000 /dev/urandom > "$release/kq.dll"
printf 'new plug-in\n' > "$release/plugin.dll"
cp "$client/config.ini" "$release/"
printf '新的资源\n' > "$release/res/strings.txt"
cp "$demo/updater-release/update.exe" "$release/"
files=(kq.dll plugin.dll config.ini res/strings.txt update.exe)
declare -A before
for file in "${files[@]}"; do
    cmp -s "$release/$file" "$client/$file" && before[$file]=current || before[$file]=outdated
done
build/native/publisher/update-publish publish "$release" "$base" "$demo/server/site" \
    --deferred plugin.dll "${signing[@]}" || exit 1

export UPDATER_WINEPREFIX=${UPDATER_WINEPREFIX:-${UPDATER_DEPS:-/opt/updater-deps}/wineprefix-demo-$loader}
# The runtime the updater looks for, registered for this user in the demo's own prefix; the Wine server that
# did it is ended, so that the next one starts on the display the updater uses.
tools/wine-run.sh $loader reg add 'HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}' \
    /v pv /t REG_SZ /d 120.0.2210.91 /f >/dev/null 2>&1
tools/wine-run.sh $loader wineserver -k >/dev/null 2>&1

winpath() { echo "Z:${1//\//\\}"; }
# With --https the server's authority is trusted in the Wine server that then runs the updater: Wine brings its
# root store back to the host's list when a new server starts, so the trust would not outlive its own server.
run_updater() {
    local authority=
    [ -n "$https" ] && authority=$(winpath "$demo/server/tls/ca.pem")
    if [ -n "${DISPLAY:-}" ]; then
        [ -z "$authority" ] || tools/wine-run.sh $loader "build/$tree/tests/trust_authority.exe" add "$authority"
        echo "Press 开始更新 in the window when the check has found the files."
        (cd "$client" && "$root/tools/wine-run.sh" $loader "$client/update.exe")
        tools/wine-run.sh $loader wineserver -w
    else
        xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
            [ -z "$6" ] || tools/wine-run.sh "$1" "build/$2/tests/trust_authority.exe" add "$6"
            tools/wine-run.sh "$1" "build/$2/tests/demo_driver.exe" "$3" "$4" "$5"
            tools/wine-run.sh "$1" wineserver -w' _ $loader "$tree" \
            "$(winpath "$client/update.exe")" "$(winpath "$client")" "$(winpath "$demo/shots")" "$authority"
    fi
}
export -f run_updater winpath
export root demo client loader tree https
tools/serve-site.sh "$demo/server" bash -c run_updater

echo "== report"
updated=0 deferred=0 current=0 missed=0
for file in "${files[@]}"; do
    if [ "$file" = update.exe ]; then
        cmp -s "$release/$file" "$client/$file" && state="replaced by the release build ($(tr -d '\r' < "$client/kq_handoff.txt" 2>/dev/null))" ||
            state="NOT replaced ($(tr -d '\r' < "$client/kq_handoff.txt" 2>/dev/null || echo "no hand-off"))"
        [[ $state == replaced* ]] && updated=$((updated + 1)) || missed=$((missed + 1))
    elif [ "${before[$file]}" = current ] && cmp -s "$release/$file" "$client/$file"; then
        state="already current"
        current=$((current + 1))
    elif cmp -s "$release/$file" "$client/$file"; then
        state=updated
        updated=$((updated + 1))
    elif cmp -s "$release/$file" "$client/$file.tmp"; then
        state="deferred (the new version waits in $file.tmp for the next start)"
        deferred=$((deferred + 1))
    else
        state="NOT updated"
        missed=$((missed + 1))
    fi
    echo "  $file: $state"
done
echo "files updated: $updated, deferred: $deferred, already current: $current, not updated: $missed"
echo "update.kq left behind: $([ -f "$client/update.kq" ] && echo yes || echo no)"
[ -n "$signed" ] && echo "signed release accepted: $(cat "$client/update.release" 2>/dev/null || echo none)"
echo "client started: $([ -s "$client/kq_started.txt" ] && echo "yes ($(head -n 1 "$client/kq_started.txt" | tr -d '\r'))" || echo no)"
ls "$demo/shots"/*.png >/dev/null 2>&1 && echo "screenshots: $demo/shots"
[ "$missed" -eq 0 ] && [ -s "$client/kq_started.txt" ]
