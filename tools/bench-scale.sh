#!/usr/bin/env bash
# The scale benchmark: a game's release of many files (100,000 in 3.2 GB by default) made, published, installed
# into an empty folder, started unchanged (warm and cold), repaired, and updated with 1 % of its files changed,
# each figure beside a peer measured in the same run: a stat walk and one fetch of the answer, md5sum on every
# core, the bytes changed, an empty Wine program, and with --before the updater of an earlier commit.
# Usage: tools/bench-scale.sh [--files N] [--mib M] [--rounds R] [--before REV] [--no-wine] [work folder]
#   --files   the release's file count (default 100000); --mib its size in MiB (default 32 KiB a file)
#   --rounds  warm starts of each kind, alternating with their peer (default 5)
#   --before  also measure the native updater of that commit (built in the work folder) in a copy of the install
#   --no-wine leave out the x86_64 twin under wine64
# The work folder (default build/bench-scale) needs about four times the release's size free, five with --before;
# a release already made there for the same count and size is used again. BENCH_NATIVE_TREE and
# BENCH_WINDOWS_TREE choose the build trees (build/native, build/windows64).
set -uo pipefail
root=$(cd -P "$(dirname "$0")/.." && pwd)
cd "$root"
native=${BENCH_NATIVE_TREE:-build/native} windows=${BENCH_WINDOWS_TREE:-build/windows64}
server=http://127.0.0.1:7777 answer_path=/get/update/patch

# ---- helpers ----

now() { date +%s.%N; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }
# figure <key> <value>: printed, and kept in figures.txt for the summary.
figure() { echo "$1 $2" >> "$work/figures.txt"; echo "   $1: $2"; }
value() { awk -v k="$1" '$1 == k {$1 = ""; v = substr($0, 2)} END {print v}' "$work/figures.txt"; }
drop_caches() { sync && { echo 3 > /proc/sys/vm/drop_caches; } 2> /dev/null; }

# timed <time file> <command...>: /usr/bin/time's "seconds peak_kib read_bytes" of the command (and the children
# it waited for) in the time file: wall time, peak memory, bytes read from the disk (its blocks of 512 bytes).
timed() {
    local out=$1 status
    shift
    /usr/bin/time -f '%e %M %I' -o "$out.raw" "$@"
    status=$?
    tail -1 "$out.raw" | awk '{printf "%s %s %.0f\n", $1, $2, $3 * 512}' > "$out" # after a line on a failed status
    return $status
}
field() { awk -v n="$2" '{print $n}' "$1"; }

# start <folder> <time file> <command...>: the command started in the folder, to its end, timed; prints the
# seconds from its launch to the client's start (kq_started.txt's time), else to its end.
start() {
    local folder=$1 out=$2 t0 client
    shift 2
    rm -f "$folder/kq_started.txt"
    t0=$(now)
    (cd "$folder" && timed "$out" timeout 1800 "$@") || echo "   ($* in $folder ended with status $?)" >&2
    # The client may write its file just after the updater has ended.
    for _ in $(seq 50); do [ -f "$folder/kq_started.txt" ] && break; sleep 0.1; done
    client=$(stat -c %.9Y "$folder/kq_started.txt" 2> /dev/null) || { echo "   ($*: no client started)" >&2; client=$(now); }
    awk -v a="$t0" -v b="$client" 'BEGIN {printf "%.3f\n", b - a}'
}

stat_walk() { find "$1" -printf '%s %T@\n' > /dev/null; }
# The peer of a start: a stat walk of the folder and one fetch of the answer as the updater asks for it (gzip).
peer() {
    local t0=$(now)
    stat_walk "$1"
    curl -s --compressed -o /dev/null "$server$answer_path"
    awk -v a="$t0" -v b="$(now)" 'BEGIN {printf "%.3f\n", b - a}'
}

# A folder's update.log since a line count, and what the check and nginx say of that span.
log_since() { tail -n +$(($2 + 1)) "$1/update.log"; }
log_lines() { wc -l < "$1/update.log" 2> /dev/null || echo 0; }
record_tally() { grep -o '[0-9]* files taken from the digest record unread, [0-9]* read' | tail -1; }
downloaded() { grep 'check: GET' | grep -o '([0-9]* downloaded)' | tr -d '(' | awk '{s += $1} END {print s + 0}'; }
access_lines() { wc -l < "$work/nginx/nginx-access.log"; }
# nginx's body bytes and requests since a line count: the updater's, the field report and the peer's curl left out.
served() {
    tail -n +$(($1 + 1)) "$work/nginx/nginx-access.log" |
        awk '$7 !~ /\/report/ && $0 !~ /"curl\// {s += $10; n++} END {printf "%.0f %d\n", s, n}'
}

# What a traced start opened in the program folder, "files folders": the release's files (the updater's own, at
# the top, left out) and its folders. strace's octal escapes are undone, and Wine's own path to the folder through
# the prefix's dosdevices is the folder.
opened() { # <strace output> <folder>
    python3 - "$1" "$2" <<'COUNT'
import os, re, sys
trace, folder = sys.argv[1], os.fsencode(sys.argv[2]) + b"/"
files = folders = 0
for line in open(trace, "rb"):
    found = re.search(rb'open(?:at)?\((?:AT_FDCWD|\d+), "((?:[^"\\]|\\.)*)"', line)
    if not found or b"ENOENT" in line:
        continue
    path = re.sub(rb"\\([0-7]{3})", lambda m: bytes([int(m.group(1), 8)]), found.group(1))
    path = re.sub(rb"^.*/dosdevices/z:", b"", path)
    if path.startswith(folder) or path + b"/" == folder:
        if os.path.isdir(path):
            folders += 1
        elif b"/" in path[len(folder):]:
            files += 1
print(files, folders)
COUNT
}

# A program folder holding the native updater, the crash lab's updater (which presses the start button) and the
# client stand-in, nothing else.
program_folder() { # <folder> <programs>
    rm -rf "$1" && mkdir -p "$1" && cp "$2/update" "$2/crash_updater" "$1/" && cp "$2/kq_stub" "$1/kq.exe"
}
# A whole update with nobody at the window.
install_run() { start "$1" "$2" ./crash_updater "$server" ""; }

# ---- the measurements, while nginx serves the site ----

measure_install() {
    local a=$work/client access
    echo "== first install into an empty folder (load $(load))"
    program_folder "$a" "$work/bin"
    access=$(access_lines)
    figure install_s "$(install_run "$a" "$work/install.time")"
    figure install_peak_kib "$(field "$work/install.time" 2)"
    figure install_served "\"$(served "$access")\""
    grep -E 'download run|run ended|finished' "$a/update.log" | tail -2 | cut -c1-220 | sed 's/^/     /'
    # A player starts again seconds later at the soonest: files written within 2 s of their digest are read again.
    sleep 3
    echo "== the first start after the install, warm (load $(load))"
    local lines=$(log_lines "$a")
    figure first_start_s "$(start "$a" "$work/first.time" ./update)"
    figure first_start_tally "\"$(log_since "$a" "$lines" | record_tally)\""
}

measure_warm() {
    local a=$work/client starts=() peers=() access lines
    echo "== unchanged starts, warm, $rounds rounds beside a stat walk and one fetch of the answer (load $(load))"
    access=$(access_lines) lines=$(log_lines "$a")
    for _ in $(seq "$rounds"); do
        peers+=("$(peer "$a")")
        starts+=("$(start "$a" "$work/warm.time" ./update)")
    done
    echo "     starts: ${starts[*]}; peers: ${peers[*]} (load $(load))"
    figure warm_start_s "$(printf '%s\n' "${starts[@]}" | median)"
    figure warm_peer_s "$(printf '%s\n' "${peers[@]}" | median)"
    figure warm_peak_kib "$(field "$work/warm.time" 2)"
    figure warm_tally "\"$(log_since "$a" "$lines" | record_tally)\""
    figure start_downloaded_bytes "$(($(log_since "$a" "$lines" | downloaded) / rounds))"
    figure start_served "\"$(served "$access" | awk -v r="$rounds" '{print $1 / r, $2 / r}')\""
    log_since "$a" "$lines" | grep -E 'check: GET' | tail -1 | cut -c1-220 | sed 's/^/     /'
    # The files a start opens: a folder's stamps come from one enumeration, not from opening each file.
    (cd "$a" && strace -f -qq -e trace=openat,open -o "$work/opens.txt" ./update)
    figure start_opens "\"$(opened "$work/opens.txt" "$a")\""
}

measure_cold() {
    local a=$work/client
    echo "== unchanged start, cold cache (load $(load))"
    if ! drop_caches; then
        echo "   drop_caches is not permitted here: no cold figures"
        return 0
    fi
    timed "$work/cold-walk.time" find "$a" -printf '%s %T@\n' > /dev/null
    figure cold_walk_s "$(field "$work/cold-walk.time" 1)"
    figure cold_walk_read_bytes "$(field "$work/cold-walk.time" 3)"
    # What loading the program and its libraries reads: the crash lab's updater, linked alike, told nothing.
    drop_caches
    (cd "$a" && timed "$work/cold-load.time" ./crash_updater > /dev/null 2>&1)
    figure cold_loading_read_bytes "$(field "$work/cold-load.time" 3)"
    drop_caches
    figure cold_start_s "$(start "$a" "$work/cold.time" ./update)"
    figure cold_start_read_bytes "$(field "$work/cold.time" 3)"
    figure kept_bytes "\"$(stat -c %s "$a/update.answer" 2> /dev/null || echo 0) $(stat -c %s "$a/update.digests")\""
}

measure_repair() {
    local a=$work/client lines
    echo "== a repair beside md5sum on every core ($(nproc)), warm (load $(load))"
    find "$work/r1" -type f -printf '%P\0' > "$work/r1.list"
    (cd "$a" && xargs -0 cat < "$work/r1.list" > /dev/null)
    (cd "$a" && timed "$work/md5.time" bash -c "xargs -0 -n 500 -P $(nproc) md5sum < '$work/r1.list' > /dev/null")
    figure md5sum_s "$(field "$work/md5.time" 1)"
    lines=$(log_lines "$a")
    figure repair_s "$(start "$a" "$work/repair.time" ./update --repair)"
    figure repair_peak_kib "$(field "$work/repair.time" 2)"
    figure repair_tally "\"$(log_since "$a" "$lines" | record_tally)\""
}

measure_before_start() { # the earlier commit's updater, in a copy of the installed folder
    local b=$work/before starts=()
    echo "== the updater of $before_rev, unchanged start, warm (load $(load))"
    rm -rf "$b" && cp -a "$work/client" "$b"
    rm -f "$b"/update.digests "$b"/update.answer "$b"/update.log*
    cp "$work/bin-before/update" "$work/bin-before/crash_updater" "$b/"
    start "$b" "$work/before-warm.time" ./update > /dev/null # its first start; nothing is kept by it anyway
    for _ in $(seq "$rounds"); do
        starts+=("$(start "$b" "$work/before-warm.time" ./update)")
    done
    echo "     starts: ${starts[*]}"
    figure before_warm_start_s "$(printf '%s\n' "${starts[@]}" | median)"
    figure before_warm_peak_kib "$(field "$work/before-warm.time" 2)"
}

measure_update() {
    local a=$work/client lines access
    echo "== the update of 1 % of the files, cold cache (load $(load))"
    access=$(access_lines) lines=$(log_lines "$a")
    drop_caches
    figure update_s "$(install_run "$a" "$work/update.time")"
    figure update_read_bytes "$(field "$work/update.time" 3)"
    figure update_peak_kib "$(field "$work/update.time" 2)"
    figure update_served "\"$(served "$access")\""
    figure update_tally "\"$(log_since "$a" "$lines" | record_tally)\""
    log_since "$a" "$lines" | grep -E 'file list|run ended|finished' | tail -3 | cut -c1-220 | sed 's/^/     /'
    if [ -n "$before_rev" ]; then
        echo "== the same update by the updater of $before_rev, cold cache (load $(load))"
        drop_caches
        figure before_update_s "$(install_run "$work/before" "$work/before-update.time")"
        figure before_update_read_bytes "$(field "$work/before-update.time" 3)"
    fi
    echo "== unchanged start after the update, warm (load $(load))"
    sleep 3
    start "$a" "$work/after.time" ./update > /dev/null
    figure after_update_start_s "$(start "$a" "$work/after.time" ./update)"
}

# The x86_64 twin under wine64 in a folder of its own (hard links to the native install's files), beside an
# empty Wine program: the client stand-in started by itself. Each start with no Wine server running.
measure_wine() {
    local c=$work/wine
    echo "== the x86_64 twin under wine64 (load $(load))"
    rm -rf "$c" "$work/empty" && mkdir -p "$work/empty" && cp -al "$work/client" "$c"
    # The release has no file at the top: what is there is the native updater's, and shares its inode.
    find "$c" -maxdepth 1 -type f -delete
    cp "$work/bin/update.exe" "$c/update.exe" && cp "$work/bin/kq_stub.exe" "$c/kq.exe" && cp "$c/kq.exe" "$work/empty/"
    [ -d "$work/prefix" ] || cp -a "${UPDATER_DEPS:-/opt/updater-deps}/wineprefix-wine64" "$work/prefix"
    xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" --wine-rounds "$work" "$rounds" > "$work/wine.txt"
    cat "$work/wine.txt" >> "$work/figures.txt"
    sed 's/^/   /' "$work/wine.txt"
    grep -E 'digest record|check: GET' "$c/update.log" | tail -2 | cut -c1-220 | sed 's/^/     /'
}

wine_rounds() { # <work> <rounds>, on the display
    work=$1
    export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
    local wine=/usr/lib/wine/wine64 ws=/usr/lib/wine/wineserver64 starts=() empties=() i wm=
    fresh() { $ws -k 2> /dev/null; $ws -w; }
    # A window manager, as a player's desktop has: without one Wine waits 2 s for the withdrawal of a closed
    # window that nobody confirms (winex11), which an empty program without a window never pays.
    if command -v twm > /dev/null; then
        printf '%s\n' RandomPlacement 'UsePPosition "on"' NoTitle 'TitleFont "fixed"' 'MenuFont "fixed"' \
            'IconFont "fixed"' 'ResizeFont "fixed"' 'IconManagerFont "fixed"' > "$work/twmrc"
        LANG=C LC_ALL=C twm -f "$work/twmrc" > "$work/twm.log" 2>&1 &
        wm=$!
        sleep 1
    fi
    echo "wine_window_manager $([ -n "$wm" ] && echo twm || echo none)"
    $wine wineboot -i > /dev/null 2>&1
    $wine reg add 'HKCU\SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}' \
        /v pv /d 120.0.2210.91 /f > /dev/null 2>&1
    fresh
    echo "wine_first_start_s $(start "$work/wine" "$work/wine-first.time" $wine update.exe)"
    for i in $(seq "$2"); do
        fresh
        empties+=("$(start "$work/empty" "$work/wine-empty.time" $wine kq.exe)")
        fresh
        starts+=("$(start "$work/wine" "$work/wine-start.time" $wine update.exe)")
    done
    echo "wine_start_s $(printf '%s\n' "${starts[@]}" | median)"
    echo "wine_empty_s $(printf '%s\n' "${empties[@]}" | median)"
    echo "wine_rounds \"${starts[*]} / ${empties[*]}\""
    fresh
    (cd "$work/wine" && strace -f -qq -e trace=openat,open -o "$work/wine-opens.txt" $wine update.exe)
    fresh
    echo "wine_start_opens \"$(opened "$work/wine-opens.txt" "$work/wine")\""
    [ -z "$wm" ] || kill "$wm"
}

case "${1:-}" in
--served-first)
    work=$2 rounds=$3 before_rev=$4
    measure_install; measure_warm; measure_cold; measure_repair
    [ -z "$before_rev" ] || measure_before_start
    exit 0 ;;
--served-update)
    work=$2 rounds=$3 before_rev=$4
    measure_update
    [ -z "$5" ] || measure_wine
    exit 0 ;;
--wine-rounds)
    wine_rounds "$2" "$3"
    exit 0 ;;
esac

# ---- the summary: each figure beside its peer ----

summary() {
    local kib=1024
    echo
    echo "== scale: $files files, $(value release_bytes) bytes; $(value changed | tr -d '"' | awk '{print $1 " files (" $2 " bytes)"}') changed; load now $(load)"
    row() { # <what> <figure> <peer> <peer's name> <goal, a ratio or ->
        awk -v w="$1" -v a="$2" -v b="$3" -v p="$4" -v g="$5" 'BEGIN {
            r = (a != "" && a !~ / / && b > 0) ? a / b : -1
            printf "  %-44s %14s  %-34s %14s  %6s  %s\n", w, a, p, b, (r < 0 ? "-" : sprintf("%.2f", r)),
                (g == "-" || r < 0) ? "" : (r <= g ? "goal <= " g ": met" : "goal <= " g ": MISSED")}'
    }
    printf "  %-44s %14s  %-34s %14s  %6s\n" "" "updater" "peer" "" "ratio"
    row "unchanged start, warm (s)" "$(value warm_start_s)" "$(value warm_peer_s)" "stat walk + curl of the answer" 1.5
    row "unchanged start, cold: bytes read" "$(value cold_start_read_bytes)" "$(value cold_walk_read_bytes)" "stat walk, cold" 2
    row "  of which loading the program" "$(value cold_loading_read_bytes)" "$(value cold_walk_read_bytes)" "stat walk, cold" -
    row "  of which the kept answer, the record" "$(value kept_bytes)" "" "" -
    row "unchanged start, cold (s)" "$(value cold_start_s)" "$(value cold_walk_s)" "stat walk, cold" -
    row "unchanged start, bytes downloaded" "$(value start_downloaded_bytes)" 2048 "2 KB" 1
    row "unchanged start: files, folders opened" "$(value start_opens)" "$(value layout)" "files, folders listed" -
    echo "  (Wine's display: Xvfb, window manager: $(value wine_window_manager))"
    row "x86_64 twin under wine64, unchanged (s)" "$(value wine_start_s)" "$(value wine_empty_s)" "empty Wine program" 3
    row "x86_64 twin, first start without a record (s)" "$(value wine_first_start_s)" "$(value md5sum_s)" "md5sum on every core (natively)" -
    row "x86_64 twin: files, folders opened" "$(value wine_start_opens)" "$(value layout)" "files, folders listed" -
    row "1 % changed, cold: bytes read" "$(value update_read_bytes)" "$(value changed | tr -d '"' | awk '{print $2}')" "the changed files' bytes" -
    row "1 % changed (s)" "$(value update_s)" "$(value before_update_s)" "the updater of ${before_rev:-(no --before)}" 1.1
    row "repair (s)" "$(value repair_s)" "$(value md5sum_s)" "md5sum on every core" 1.1
    row "peak memory of the check, unchanged (bytes)" "$(($(value warm_peak_kib) * kib))" "$(value answer_bytes)" "the answer's size" -
    row "unchanged start, warm, earlier updater (s)" "$(value before_warm_start_s)" "$(value warm_peer_s)" "stat walk + curl of the answer" -
    row "first install (s)" "$(value install_s)" "" "" -
    echo "  answer $(value answer_bytes) bytes, $(value answer_gz_bytes) gzipped; publish $(value publish_s) s (peak" \
         "$(value publish_peak_kib) KiB), the next over it $(value publish2_s) s"
    echo "  record tallies: first start after the install $(value first_start_tally); warm $(value warm_tally);" \
         "repair $(value repair_tally); 1 % update $(value update_tally)"
    echo "  peak memory KiB: install $(value install_peak_kib), unchanged $(value warm_peak_kib), repair" \
         "$(value repair_peak_kib), 1 % update $(value update_peak_kib)"
    echo "  compared: install $(value install_same); update $(value update_same); wine $(value wine_same);" \
         "before $(value before_same)"
}

# ---- preparation: the builds, the releases, the sites; the measurements while nginx serves; the summary ----

files=100000 mib= rounds=5 before_rev= wine=1 work=build/bench-scale
while [ $# -gt 0 ]; do
    case "$1" in
    --files) files=$2; shift 2 ;;
    --mib) mib=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --before) before_rev=$2; shift 2 ;;
    --no-wine) wine=; shift ;;
    -*) sed -n '2,13p' "$0" >&2; exit 2 ;;
    *) work=$1; shift ;;
    esac
done
mib=${mib:-$((files / 32))}
work=$(mkdir -p "$work" && cd "$work" && pwd) || exit 1
: > "$work/figures.txt"

# build <source> <tree> <lock> [cmake options] -- <targets>: under the tree's lock, as every build on this machine.
build() {
    local from=$1 tree=$2 lock=$3 options=()
    shift 3
    while [ "$1" != -- ]; do options+=("$1"); shift; done
    shift
    flock "$lock" bash -c 'cmake -S "$1" -B "$2" -G Ninja "${@:4:$3}" > /dev/null && cmake --build "$2" --target "${@:$((4 + $3))}"' \
        _ "$from" "$tree" ${#options[@]} "${options[@]}" "$@" >> "$work/build.log" 2>&1 || { tail -20 "$work/build.log"; exit 1; }
}
echo "== building (log: $work/build.log)"
: > "$work/build.log"
build . "$native" "build/.$(basename "$native").lock" -- update update-publish kq_stub crash_updater scale_release
mkdir -p "$work/bin"
cp "$native/src/update" "$native/publisher/update-publish" "$native/tests/kq_stub" \
    "$native/tests/crashlab/crash_updater" "$native/bench/scale_release" "$work/bin/"
if [ -n "$wine" ]; then
    build . "$windows" "build/.$(basename "$windows").lock" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -- update kq_stub
    cp "$windows/src/update.exe" "$windows/tests/kq_stub.exe" "$work/bin/"
fi
if [ -n "$before_rev" ]; then
    rm -rf "$work/before-src" && mkdir -p "$work/before-src" "$work/bin-before"
    git archive "$before_rev" | tar -x -C "$work/before-src" || exit 1
    build "$work/before-src" "$work/before-build" "$work/before-build.lock" -- update crash_updater
    cp "$work/before-build/src/update" "$work/before-build/tests/crashlab/crash_updater" "$work/bin-before/"
fi
bin=$work/bin

copies=4
[ -z "$before_rev" ] || copies=5
need=$((mib * copies + 2048))
free=$(df --output=avail -BM "$work" | tail -1 | tr -dc 0-9)
rm -rf "$work/client" "$work/before" "$work/wine"
[ "$free" -ge "$need" ] || [ -f "$work/release.txt" ] ||
    { echo "bench-scale: $need MiB needed in $work, $free free" >&2; exit 1; }

echo "== the releases: $files files, $mib MiB, and the next with 1 % of the files changed (load $(load))"
if [ "$(cat "$work/release.txt" 2> /dev/null)" != "$files $mib" ]; then
    rm -rf "$work/r1" "$work/r2" "$work/release.txt"
    "$bin/scale_release" make "$work/r1" "$files" "$mib" > "$work/r1.txt" &&
        "$bin/scale_release" change "$work/r1" "$work/r2" 1 > "$work/r2.txt" || exit 1
    echo "$files $mib" > "$work/release.txt"
fi
sed 's/^/   /' "$work/r1.txt" "$work/r2.txt"
figure release_bytes "$(awk '{print $4}' "$work/r1.txt")"
# Folders: the leaf folders, their groups, the areas and paks/.
figure layout "\"$files $(find "$work/r1" -mindepth 1 -type d | wc -l)\""
figure changed "\"$(awk '{print $6, $8}' "$work/r2.txt")\""

publish() { # <release> <time file> [options]
    local release=$1 out=$2
    shift 2
    timed "$out" "$bin/update-publish" publish "$release" "$server/files" "$work/nginx/site" --layout content "$@" \
        2> "$out.log" || { cat "$out.log"; exit 1; }
    tail -1 "$out.log" | cut -c1-200 | sed 's/^/     /'
}
echo "== publish (content layout) (load $(load))"
rm -rf "$work/nginx" && mkdir -p "$work/nginx"
publish "$work/r1" "$work/publish1.time"
figure publish_s "$(field "$work/publish1.time" 1)"
figure publish_peak_kib "$(field "$work/publish1.time" 2)"
figure answer_bytes "$(stat -L -c %s "$work/nginx/site/get/update/patch")"
figure answer_gz_bytes "$(stat -L -c %s "$work/nginx/site/get/update/patch.gz")"

bash tools/serve-site.sh "$work/nginx" bash "$0" --served-first "$work" "$rounds" "$before_rev"
echo "== the install compared with the release (load $(load))"
figure install_same "\"$("$bin/scale_release" same "$work/r1" "$work/client" | tail -1)\""

echo "== publish the next release over it (load $(load))"
publish "$work/r2" "$work/publish2.time" --clean
figure publish2_s "$(field "$work/publish2.time" 1)"
bash tools/serve-site.sh "$work/nginx" bash "$0" --served-update "$work" "$rounds" "$before_rev" "$wine"
echo "== the updated folders compared with the next release (load $(load))"
figure update_same "\"$("$bin/scale_release" same "$work/r2" "$work/client" | tail -1)\""
[ -z "$wine" ] || figure wine_same "\"$("$bin/scale_release" same "$work/r2" "$work/wine" | tail -1)\""
[ -z "$before_rev" ] || figure before_same "\"$("$bin/scale_release" same "$work/r2" "$work/before" | tail -1)\""

summary
