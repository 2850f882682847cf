#!/usr/bin/env bash
# The network benchmark: the updater's download run, natively and under Wine, beside curl over the same shaped
# link (shaping-proxy: 60 ms round trip, 100 Mbit/s, in front of nginx on 127.0.0.1:7777), and the link's limit.
# Usage: tools/bench-network.sh [work folder, default build/bench-network]
# BENCH_NATIVE_TREE and BENCH_WINDOWS_TREE choose other build trees (default build/native, build/windows64);
# BENCH_FILES_AT_ONCE the updater's files at once (default: its own).
set -uo pipefail
root=$(cd -P "$(dirname "$0")/.." && pwd)
cd "$root"
native=${BENCH_NATIVE_TREE:-build/native}
windows=${BENCH_WINDOWS_TREE:-build/windows64}
rtt_ms=60 rate_mbit=100
small_count=300 small_bytes=16384 large_bytes=$((48 << 20))
cut_bytes=$((large_bytes * 4 / 10))

# ---- measurements, run while nginx serves (tools/serve-site.sh calls this script again with --served) ----

seconds_since() { awk -v from="$1" -v to="$(date +%s.%N)" 'BEGIN {printf "%.2f", to - from}'; }

. "$root/tools/bench-proxy.sh"

# updater <native|wine> <check base>: the download run's seconds, from a program folder of its own.
updater() {
    local folder
    folder=$(mktemp -d "$work/program.XXXXXX")
    if [ "$1" = native ]; then
        cp "$native/tests/bench/patch_download_bench" "$folder/"
        timeout 600 "$folder/patch_download_bench" "$2" ${BENCH_FILES_AT_ONCE:-} > "$folder/result.txt" 2>&1
    else
        cp "$windows/tests/bench/patch_download_bench.exe" "$folder/"
        timeout 600 tools/wine-run.sh wine64 "$folder/patch_download_bench.exe" "$2" ${BENCH_FILES_AT_ONCE:-} \
            > "$folder/result.txt" 2>&1
    fi
    # "seconds S files I of Q bytes B"; a run that installed less says so.
    awk '/^seconds/ {printf "%.2f s%s", $2, ($4 == $6 ? "" : " (" $4 " of " $6 " installed)"); found = 1}
         END {if (!found) printf "failed"}' "$folder/result.txt"
    rm -rf "$folder"
}

# curl_run <list of URLs> [curl options]: one curl invocation for every URL, its seconds.
curl_run() {
    local list=$1 start
    shift
    sed 's|.*|url = "&"\noutput = "/dev/null"|' "$list" > "$work/curl.config"
    start=$(date +%s.%N)
    curl -s --no-progress-meter -K "$work/curl.config" "$@" 2>/dev/null
    local status=$?
    echo "$(seconds_since "$start") s$([ $status -eq 0 ] || echo ' (failed)')"
}

# curl_resume <URL>: one file with the cut, its seconds. curl's own --retry starts the file again from its first
# byte, so curl runs again with -C - (continuing from what the file holds) until the file is whole.
curl_resume() {
    local start status=1
    rm -f "$work/resumed.bin"
    start=$(date +%s.%N)
    for _ in 1 2 3 4 5; do
        curl -s -C - -o "$work/resumed.bin" "$1" && status=0 && break
    done
    echo "$(seconds_since "$start") s$([ $status -eq 0 ] && [ "$(stat -c %s "$work/resumed.bin")" -eq $large_bytes ] ||
        echo ' (failed)')"
}

# One cell: the proxy's rules, then the command; with cut set, the bytes through the proxy are added.
cell() {
    local rules=$1 figure
    shift
    start_proxy "$work/proxy.out" $rules
    figure=$("$@")
    stop_proxy "$work/proxy.out"
    [ -n "$rules" ] && figure="$figure, $(awk -v b="$proxy_bytes" -v f=$large_bytes 'BEGIN {printf "%.2f", b / f}') × the file"
    printf ' %s, %s conn. |' "$figure" "$proxy_connections"
}

link_limit() { awk -v b="$1" 'BEGIN {printf "%.2f s", b * 8 / ('$rate_mbit' * 1e6) + '$rtt_ms' / 1000}'; }

row() { # <title> <site> <bytes> [proxy rules]
    local title=$1 site=$2 bytes=$3 rules=${4:-} base=http://127.0.0.1:$port
    ln -sfn "$work/sites/$site" "$work/nginx/site"
    # With a cut, the check goes to nginx directly, so that the first connection through the proxy is the download.
    [ -n "$rules" ] && base=http://127.0.0.1:7777
    printf '| %s |' "$title"
    cell "$rules" updater native "$base"
    cell "$rules" updater wine "$base"
    if [ -n "$rules" ]; then
        cell "$rules" curl_resume "$(cat "$work/urls-$site.txt")"
        printf ' (one file) |'
    else
        cell "" curl_run "$work/urls-$site.txt"
        cell "" curl_run "$work/urls-$site.txt" --parallel --parallel-max 8
    fi
    printf ' %s |\n' "$(link_limit "$bytes")"
}

if [ "${1:-}" = --served ]; then
    work=$2 port=$3
    # Wine's windows need its server on this run's display: one left from another display is waited out.
    timeout 120 tools/wine-run.sh wine64 wineserver -w
    echo "| transfer | updater, native | updater, Wine (x86_64) | curl, one by one, keep-alive | curl, 8 at once | link limit |"
    echo "|---|---|---|---|---|---|"
    row "$small_count × 16 KiB" small $((small_count * small_bytes))
    row "one 48 MiB" large $large_bytes
    row "one 48 MiB, cut at 40 % once" large $large_bytes "--cut-after $cut_bytes --cut-count 1"
    echo
    echo "Seconds of the download run alone (the updater) or of the whole curl command; conn.: connections the"
    echo "proxy accepted. The cut row counts the bytes the proxy sent to the client against the file's; there the"
    echo "updater's check goes to nginx directly, so that the first connection through the proxy is the download,"
    echo "and curl runs again with -C - until the file is whole."
    exit 0
fi

# ---- preparation: builds, releases, sites, then the measurements while nginx serves ----

work=$(mkdir -p "${1:-build/bench-network}" && cd "${1:-build/bench-network}" && pwd) || exit 1
echo "== building $native and $windows"
build() { # <tree> <target>... [-- cmake arguments]: the output only when it fails
    local tree=$1 targets=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do targets+=("$1"); shift; done
    shift
    { cmake -S . -B "$tree" -G Ninja "$@" && cmake --build "$tree" --target "${targets[@]}"; } > "$work/build.log" 2>&1 ||
        { cat "$work/build.log"; exit 1; }
}
build "$native" update-publish shaping-proxy patch_download_bench --
build "$windows" patch_download_bench -- -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake

echo "== releases: $small_count files of 16 KiB, one of 48 MiB"
rm -rf "$work/release-small" "$work/release-large" "$work/sites" "$work"/program.*
mkdir -p "$work/release-small" "$work/release-large" "$work/sites" "$work/nginx"
# nginx serves <prefix>/site, which each row points at its own published site.
rm -rf "$work/nginx/site"
ln -s "$work/sites/small" "$work/nginx/site"
for i in $(seq -w $small_count); do head -c $small_bytes /dev/urandom > "$work/release-small/file$i.bin"; done
head -c $large_bytes /dev/urandom > "$work/release-large/large.bin"

# The proxy's port goes into the published addresses, so it is picked first: a proxy started on port 0 says
# which one is free, and each measurement's proxy listens there again.
port=0
start_proxy "$work/proxy.out"
port=$(awk '/^port/ {print $2}' "$work/proxy.out")
stop_proxy "$work/proxy.out"
for site in small large; do
    "$native/publisher/update-publish" publish "$work/release-$site" "http://127.0.0.1:$port/files" \
        "$work/sites/$site" >/dev/null || exit 1
    (cd "$work/release-$site" && ls) | sed "s|^|http://127.0.0.1:$port/files/|" > "$work/urls-$site.txt"
done

# nginx binds fixed ports, which other test runs may hold for a while.
for _ in $(seq 120); do
    ss -ltn | grep -qE '127.0.0.1:(7777|744[3-6]) ' || break
    echo "== waiting for nginx's ports (held by another run)"
    sleep 5
done
echo "== measuring: $rtt_ms ms round trip, $rate_mbit Mbit/s (shaping-proxy on port $port)"
# One display for every Wine run, as the test command does.
xvfb-run -a -s "-screen 0 1280x800x24" bash tools/serve-site.sh "$work/nginx" bash "$root/tools/bench-network.sh" --served "$work" "$port"
