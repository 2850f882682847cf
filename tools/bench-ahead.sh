#!/usr/bin/env bash
# The download ahead's benchmark: a 48 MiB update prefetched under a cap through a shaped link, the next start's
# time beside what its installs cost, and a prefetch beside a foreground download on the same link.
# Usage: tools/bench-ahead.sh [work folder, default build/bench-ahead-run]
# BENCH_NATIVE_TREE chooses another build tree (default build/native); BENCH_WINDOW the proxy's window in bytes
# (0: none, the proxy's own 16 MiB line and the system's buffers).
set -uo pipefail
root=$(cd -P "$(dirname "$0")/.." && pwd)
cd "$root"
native=${BENCH_NATIVE_TREE:-build/native}
rtt_ms=60 rate_mbit=100
# Bytes a connection of the proxy holds for a reader that has not taken them (a receiver's window): above the
# link's 750 KB in flight, so one connection fills the link, and far below a file, so a slow reader is slow on
# the link too.
window=${BENCH_WINDOW:-$((1 << 20))}
cap=2000000 step=5
# The release: path and MiB, 48 MiB in all; the foreground download's file, MiB.
release_files=("data/world.pak 24" "data/sound.pak 16" "kq.dll 6" "data/ui.pak 2")
foreground_mib=96

# ---- helpers ----

now() { date +%s.%N; }
seconds_since() { awk -v from="$1" -v to="$(now)" 'BEGIN {printf "%.3f", to - from}'; }

. "$root/tools/bench-proxy.sh"
# start_windowed <output file> [shaping-proxy options]: the proxy with this benchmark's window.
start_windowed() {
    local out=$1
    shift
    start_proxy "$out" --window "$window" "$@"
}

# A program folder with the updater, the client stand-in and the release's files as the earlier release had them.
fresh_program() {
    rm -rf "$work/program"
    mkdir -p "$work/program"
    cp -a "$work/release-old/." "$work/program/"
    cp "$native/src/update" "$work/program/update"
    cp "$native/tests/kq_stub" "$work/program/kq.exe"
}

tmp_bytes() { find "$work/program" -name '*.tmp' -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}'; }

# sample_tmp <start> <seconds>: "seconds bytes" of the .tmp files, seconds from start, now and at every step
# after start, until killed.
sample_tmp() {
    local start=$1 n=0
    shift
    while :; do
        echo "$(seconds_since "$start") $(tmp_bytes)"
        n=$((n + 1))
        sleep "$(awk -v s="$start" -v n=$n -v d="$1" -v t="$(now)" 'BEGIN {w = s + n * d - t; printf "%.3f", (w > 0 ? w : 0)}')"
    done
}

# windows <"seconds bytes" lines, the bytes so far>: each window's MB/s (* when the transfer covers it only in
# part: the one it starts in and the one it ends in), then the full windows' range against the cap.
windows() {
    awk -v cap=$cap '
        {t[n] = $1; b[n] = $2; n++}
        END {
            total = b[n - 1]; full = 0; line = ""
            for (i = 1; i < n; i++) {
                if (b[i] == 0 || b[i - 1] == total) continue   # before the first byte, after the last
                rate = (b[i] - b[i - 1]) / (t[i] - t[i - 1])
                whole = b[i - 1] > 0 && b[i] < total
                line = line sprintf(" %.3f%s", rate / 1e6, whole ? "" : "*")
                if (!whole) continue
                if (full == 0 || rate < low) low = rate
                if (full == 0 || rate > high) high = rate
                full++
            }
            printf "   windows (MB/s, * partial):%s\n", line
            if (full == 0) { print "   no full window"; exit }
            printf "   %d full windows: %.3f to %.3f MB/s, %.3f to %.3f × the cap (goal: 0.900 to 1.100)%s\n", full,
                low / 1e6, high / 1e6, low / cap, high / cap, (low >= 0.9 * cap && high <= 1.1 * cap) ? "" : " MISSED"
        }' "$1"
}

# proxy_windows <proxy output>: its "at" lines as "seconds bytes" to the client, from its start.
proxy_windows() { awk 'BEGIN {print "0 0"} /^at / {print $2 / 1000, $6}' "$1"; }

# The wall-clock time of a log line, in seconds of the day.
log_seconds() { awk '{split($2, c, ":"); printf "%.3f\n", c[1] * 3600 + c[2] * 60 + c[3]}'; }

# prefetch [options]: the download ahead from the program folder, to its end.
prefetch() { (cd "$work/program" && timeout 300 ./update --prefetch --max-rate $cap "$@"); }

# ---- 1. the cap ----

measure_cap() {
    echo "== 1. a prefetch of 48 MiB in ${#release_files[@]} files, --max-rate $cap, one 5 s window after another"
    fresh_program
    start_windowed "$work/proxy-cap.out" --log-every-ms $((step * 1000))
    local start seconds
    start=$(now)
    sample_tmp "$start" $step > "$work/tmp-cap.txt" &
    local sampler=$!
    prefetch
    seconds=$(seconds_since "$start")
    kill "$sampler"; wait "$sampler" 2>/dev/null
    echo "$seconds $(tmp_bytes)" >> "$work/tmp-cap.txt"
    sleep $step # one more proxy line after the last byte
    stop_proxy "$work/proxy-cap.out"
    local bytes
    bytes=$(tmp_bytes)
    echo "prefetch: $seconds s, $bytes bytes in .tmp, $(awk -v b="$bytes" -v s="$seconds" 'BEGIN {printf "%.3f", b / s / 1e6}') MB/s" \
         "over its whole run; $proxy_connections connections through the proxy"
    grep -E 'download ahead (finished|ended)' "$work/program/update.log" | sed 's/^/   log: /'
    echo " the .tmp files' sizes, sampled every $step s from the launch:"
    windows "$work/tmp-cap.txt"
    echo " the bytes the proxy sent to the updater, every $step s of the proxy's clock:"
    proxy_windows "$work/proxy-cap.out" > "$work/proxy-cap.txt"
    windows "$work/proxy-cap.txt"
}

# ---- 2. the next start ----

# The peer: what a check by MD5 reads (each file and its .tmp), sha256sum of the .tmp (a signed list's digest
# too), and each .tmp flushed and renamed with the folder flushed; the renames are undone unmeasured.
measure_installs() {
    local list=() tmps=() start
    for entry in "${release_files[@]}"; do
        list+=("${entry%% *}" "${entry%% *}.tmp")
        tmps+=("${entry%% *}.tmp")
    done
    cd "$work/program"
    start=$(now); md5sum "${list[@]}" > /dev/null; peer_md5=$(seconds_since "$start")
    start=$(now); sha256sum "${tmps[@]}" > /dev/null; peer_sha=$(seconds_since "$start")
    start=$(now)
    for tmp in "${tmps[@]}"; do
        sync "$tmp" && mv -T "$tmp" "$tmp.peer" && sync "$(dirname "$tmp")"
    done
    peer_renames=$(seconds_since "$start")
    for tmp in "${tmps[@]}"; do mv -T "$tmp.peer" "$tmp"; done
    sync
    cd "$root"
}

# start_log_span: the seconds from the start's "file list" line to its last file moved into place, by its log.
start_log_span() {
    local evaluation last
    evaluation=$(grep -m1 'file list: ' "$work/start.log" | log_seconds)
    last=$(grep 'its complete .tmp was moved into place' "$work/start.log" | tail -1 | log_seconds)
    awk -v a="$evaluation" -v b="$last" 'BEGIN {printf "%.3f", b - a}'
}

# What the start asked for, from nginx's log (the proxied file requests land there too) and the proxy's count;
# then what it left.
report_start_effects() {
    echo "   requests nginx logged during the start: $(tail -n +$((access_lines + 1)) "$work/nginx/nginx-access.log" |
        awk '{printf "%s%s %s %s", n++ ? "; " : "", $6, $7, $9}' | tr -d '"'); connections through the proxy" \
         "(every file's address): $proxy_connections"
    local same=0
    for entry in "${release_files[@]}"; do
        cmp -s "$work/release/${entry%% *}" "$work/program/${entry%% *}" && same=$((same + 1))
    done
    echo "   files as released: $same of ${#release_files[@]}; .tmp left: $(find "$work/program" -name '*.tmp' | wc -l);" \
         "the client started: $(cat "$work/program/kq_started.txt" 2>/dev/null || echo no)"
}

goal_line() { # <click to exit> <installs>
    awk -v s="$1" -v i="$2" 'BEGIN {printf "%.3f s%s", i + 1, (s > i + 1 ? " MISSED" : "")}'
}

measure_start() {
    echo "== 2. the next start, after that prefetch"
    # Long before a player's next start the system has written the .tmp files to the disk.
    sync
    measure_installs
    local installs
    installs=$(awk -v a="$peer_md5" -v b="$peer_renames" 'BEGIN {printf "%.3f", a + b}')
    echo "installs (peer): md5sum of the ${#release_files[@]} files and their .tmp $peer_md5 s +" \
         "${#release_files[@]} flushed renames $peer_renames s = $installs s; sha256sum of the .tmp $peer_sha s"
    local log_lines start seconds span
    log_lines=$(wc -l < "$work/program/update.log")
    access_lines=$(wc -l < "$work/nginx/nginx-access.log")
    start_windowed "$work/proxy-start.out"
    start=$(now)
    (cd "$work/program" && timeout 120 ./update)
    seconds=$(seconds_since "$start")
    stop_proxy "$work/proxy-start.out"
    tail -n +$((log_lines + 1)) "$work/program/update.log" > "$work/start.log"
    span=$(start_log_span)
    echo "installs (its log): $span s from \"file list\" to the last file moved into place"
    echo "next start: click to exit $seconds s; goal at most installs + 1 s: $(goal_line "$seconds" "$installs") by the" \
         "peer, $(goal_line "$seconds" "$span") by its log; the start's lines:"
    sed 's/^/     /' "$work/start.log"
    report_start_effects
}

# ---- 3. beside a foreground download ----

# foreground: curl fetching the foreground file through the proxy; prints its rate, bytes and seconds.
foreground() {
    curl -s -o /dev/null -w '%{size_download} %{time_total}\n' "http://127.0.0.1:$port/bulk/foreground.bin" |
        awk '{printf "%.3f MB/s (%d bytes in %.3f s)", $1 / $2 / 1e6, $1, $2}'
}

measure_beside() {
    echo "== 3. a prefetch beside a foreground download ($foreground_mib MiB with curl) on the same link"
    start_windowed "$work/proxy-beside.out"
    echo "foreground alone: $(foreground)"
    fresh_program
    local start
    start=$(now)
    sample_tmp "$start" $step > "$work/tmp-beside.txt" &
    local sampler=$!
    prefetch &
    local ahead=$!
    sleep $step
    local b0 t0 line b1 t1
    b0=$(tmp_bytes) t0=$(now)
    line=$(foreground)
    b1=$(tmp_bytes) t1=$(now)
    echo "foreground beside the prefetch: $line"
    awk -v b0="$b0" -v b1="$b1" -v t0="$t0" -v t1="$t1" -v cap=$cap 'BEGIN {
        r = (b1 - b0) / (t1 - t0)
        printf "   the prefetch meanwhile: %.4f MB/s, %.4f × its cap%s\n", r / 1e6, r / cap,
            (r <= 1.01 * cap ? "" : " (above it by more than the sizes sampled can tell, 1 %)")}'
    wait "$ahead"
    kill "$sampler"; wait "$sampler" 2>/dev/null
    echo "$(seconds_since "$start") $(tmp_bytes)" >> "$work/tmp-beside.txt"
    echo " the prefetch's .tmp sizes in this run, every $step s (the foreground ran from $step s on):"
    windows "$work/tmp-beside.txt"
    echo "foreground alone again: $(foreground)"
    stop_proxy "$work/proxy-beside.out"
}

if [ "${1:-}" = --served ]; then
    work=$2 port=$3
    measure_cap
    echo
    measure_start
    echo
    measure_beside
    echo
    echo "Link: shaping-proxy, $rtt_ms ms round trip, $rate_mbit Mbit/s each way, a window of $window bytes per" \
         "connection; the check goes to nginx directly (the address built into update), the files through the proxy."
    exit 0
fi

# ---- preparation: builds, releases, the site, then the measurements while nginx serves ----

work=$(mkdir -p "${1:-build/bench-ahead-run}" && cd "${1:-build/bench-ahead-run}" && pwd) || exit 1
echo "== building $native"
{ cmake -S . -B "$native" -G Ninja && cmake --build "$native" --target update update-publish shaping-proxy kq_stub; } \
    > "$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }

echo "== releases: ${release_files[*]} (MiB), and the foreground file of $foreground_mib MiB"
rm -rf "$work/release" "$work/release-old" "$work/site" "$work/nginx/site" "$work/program"
mkdir -p "$work/release" "$work/release-old" "$work/nginx/site/bulk"
for entry in "${release_files[@]}"; do
    path=${entry%% *} mib=${entry##* }
    for folder in release release-old; do
        mkdir -p "$(dirname "$work/$folder/$path")"
        head -c $((mib << 20)) /dev/urandom > "$work/$folder/$path"
    done
done
head -c $((foreground_mib << 20)) /dev/urandom > "$work/nginx/site/bulk/foreground.bin"

# The proxy's port goes into the published addresses: a proxy started on port 0 says which one is free.
port=0
start_windowed "$work/proxy.out"
port=$(awk '/^port/ {print $2}' "$work/proxy.out")
stop_proxy "$work/proxy.out"
"$native/publisher/update-publish" publish "$work/release" "http://127.0.0.1:$port/files" "$work/site" >/dev/null || exit 1
# nginx serves the site's answer and files, and the foreground file beside them.
ln -s "$work/site/get" "$work/nginx/site/get"
ln -s "$work/site/files" "$work/nginx/site/files"

# nginx binds fixed ports, which other test runs may hold for a while.
for _ in $(seq 120); do
    ss -ltn | grep -qE '127.0.0.1:(7777|744[3-6]) ' || break
    echo "== waiting for nginx's ports (held by another run)"
    sleep 5
done
echo "== measuring: $rtt_ms ms round trip, $rate_mbit Mbit/s (shaping-proxy on port $port)"
bash tools/serve-site.sh "$work/nginx" bash "$root/tools/bench-ahead.sh" --served "$work" "$port"
