#!/usr/bin/env bash
# The upload benchmark: `update-publish upload` of a content site of 1 GiB beside `aws s3 sync` of the same site
# folder, both into Ceph's S3 gateway on loopback (tests/s3/ceph_gateway.sh, started for the run and stopped at
# its end): the first upload, the same again unchanged, and a next release with 1 % of the files edited,
# published over the same site with --clean. Each case prints its wall-clock seconds, ratio and goal, and where
# the time went: requests, the gateway's own time answering them (its log's latencies), the processor time of
# the client, radosgw and the OSD.
# Usage: tools/bench-upload.sh [--connections N] [--multipart-threshold BYTES] [work folder]
#   --connections, --multipart-threshold  passed on to update-publish upload (its defaults otherwise)
# The work folder (default build/bench-upload) holds the releases (made again only for another size), the site
# and the gateway. BENCH_NATIVE_TREE chooses the build tree (build/native), BENCH_UPLOAD_MIB the release's size.
set -uo pipefail
root=$(cd -P "$(dirname "$0")/.." && pwd)
cd "$root"
native=${BENCH_NATIVE_TREE:-build/native} mib=${BENCH_UPLOAD_MIB:-1024} seed=1 options=() work=build/bench-upload
while [ $# -gt 0 ]; do
    case "$1" in
    --connections | --multipart-threshold) options+=("$1" "$2"); shift 2 ;;
    -*) sed -n '2,11p' "$0" >&2; exit 2 ;;
    *) work=$1; shift ;;
    esac
done
work=$(mkdir -p "$work" && cd "$work" && pwd) || exit 1
gateway=$work/gateway
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "== building update-publish in $native"
flock "build/.$(basename "$native").lock" cmake --build "$native" --target update-publish > "$work/build.log" 2>&1 ||
    { tail -20 "$work/build.log"; exit 1; }
mkdir -p "$work/bin" && cp "$native/publisher/update-publish" "$work/bin/" || exit 1 # a build meanwhile leaves it
publisher=$work/bin/update-publish

echo "== the releases: $mib MiB, and the next with 1 % of the files edited (seed $seed)"
if [ "$(cat "$work/release.txt" 2> /dev/null)" != "$mib $seed" ]; then
    rm -rf "$work/r1" "$work/r2" "$work/release.txt"
    python3 tools/bench_upload_release.py make "$work/r1" "$mib" "$seed" > "$work/r1.txt" &&
        python3 tools/bench_upload_release.py change "$work/r1" "$work/r2" 1 "$seed" > "$work/r2.txt" || exit 1
    echo "$mib $seed" > "$work/release.txt"
fi
sed 's/^/   /' "$work/r1.txt" "$work/r2.txt"

echo "== the gateway in $gateway (load $(load))"
trap 'cp "$gateway/client.rgw.log" "$work/rgw.log" 2> /dev/null; bash tests/s3/ceph_gateway.sh stop "$gateway"' EXIT
# A start fails now and then (the OSD's, seen on a loaded machine); the second takes.
bash tests/s3/ceph_gateway.sh start "$gateway" > "$gateway.log" 2>&1 ||
    bash tests/s3/ceph_gateway.sh start "$gateway" >> "$gateway.log" 2>&1 || { tail -20 "$gateway.log"; exit 1; }
set -a && . "$gateway/gateway.env" && set +a
export AWS_DEFAULT_REGION=us-east-1 AWS_CONFIG_FILE=/dev/null AWS_SHARED_CREDENTIALS_FILE=/dev/null

publish() { # <release> [options]
    local release=$1
    shift
    "$publisher" publish "$release" "$S3_ENDPOINT/game/ours/files" "$work/site" --layout content "$@" \
        2> "$work/publish.log" || { cat "$work/publish.log"; exit 1; }
    tail -1 "$work/publish.log" | cut -c1-160 | sed 's/^/   /'
}

# Processor seconds of the gateway's daemons so far.
cpu() { awk '{printf "%.2f\n", ($14 + $15) / 100}' "/proc/$(cat "$gateway/run/$1.pid")/stat"; }
# requests_since <log line> <aws|ours>: "requests latency-seconds span-seconds alone-seconds" from the gateway's
# log: its requests, the sum of their latencies, the span from the first's start to the last's end, and the
# seconds of that span with one request or none in flight (each line: its end, then [its start]).
requests_since() {
    tail -n +$(($1 + 1)) "$gateway/client.rgw.log" | grep ' beast: ' | awk -v who="$2" '
        function seconds(hms) { split(hms, t, ":"); return t[1] * 3600 + t[2] * 60 + t[3] }
        (who == "aws") == /aws-cli/ {
            n++; s += substr($0, index($0, "latency=") + 8)
            match($0, /\[[^ ]*/); printf "%.3f 1\n", seconds(substr($0, RSTART + 13, RLENGTH - 13))
            printf "%.3f -1\n", seconds(substr($1, 12, 12)) }
        END { print "total", n, s }' | sort -k1,1g | awk '
        $1 == "total" {n = $2; s = $3; next}
        {if (seen && flight <= 1) alone += $1 - at; if (!seen) first = $1; seen = 1; flight += $2; at = $1}
        END {printf "%d %.1f %.1f %.1f\n", n, s, at - first, alone}'
}
# run <case> <ours|aws>: the upload timed, then what it cost, in figures.txt.
run() {
    local case=$1 who=$2 lines rgw osd
    sync # the site's bytes written out first: a publish's write-back would otherwise go on during the upload
    lines=$(wc -l < "$gateway/client.rgw.log") rgw=$(cpu client.rgw) osd=$(cpu osd.0)
    if [ "$who" = ours ]; then
        /usr/bin/time -f '%e %U %S' -o "$work/time" "$publisher" upload "$work/site" s3://game/ours \
            --endpoint "$S3_ENDPOINT" "${options[@]}" 2> "$work/upload.log" || { cat "$work/upload.log"; exit 1; }
        grep -o '[0-9]* requests' "$work/upload.log" | tail -1 | cut -d' ' -f1 > "$work/counted"
        grep '^uploaded' "$work/upload.log" | cut -c1-200 | sed 's/^/     /'
    else
        /usr/bin/time -f '%e %U %S' -o "$work/time" aws s3 sync "$work/site" s3://game/theirs \
            --endpoint-url "$S3_ENDPOINT" --only-show-errors --no-progress || exit 1
        echo - > "$work/counted"
    fi
    sleep 1 # the gateway's log lines of the last requests
    echo "$case $who $(tail -1 "$work/time") $(cat "$work/counted") $(requests_since "$lines" "$who")" \
        "$(awk -v a="$rgw" -v b="$(cpu client.rgw)" 'BEGIN {printf "%.1f", b - a}')" \
        "$(awk -v a="$osd" -v b="$(cpu osd.0)" 'BEGIN {printf "%.1f", b - a}')" | tee -a "$work/figures.txt" |
        awk '{printf "   %s: %s s (client processor %.1f s); at the gateway %s requests, their latencies %s s in all, %s s from the first to the last, %s s of it with one or none in flight; processor: radosgw %s s, OSD %s s\n", $2, $3, $4 + $5, $7, $8, $9, $10, $11, $12}'
}
both() { echo "== $1 (load $(load))"; run "$1" ours; run "$1" aws; }

# The gateway's first multipart upload since its start took a second or more (once per gateway, not per
# upload): paid here, untimed, and not by whichever client comes first.
id=$(aws s3api create-multipart-upload --bucket game --key warm-up --endpoint-url "$S3_ENDPOINT" --query UploadId \
    --output text) && aws s3api abort-multipart-upload --bucket game --key warm-up --upload-id "$id" \
    --endpoint-url "$S3_ENDPOINT" || exit 1
: > "$work/figures.txt"
echo "== publish the release as a content site"
rm -rf "$work/site" "$work"/site.site-*
publish "$work/r1"
both first
both unchanged
echo "== publish the next release over it (--clean)"
publish "$work/r2" --clean
both 1%

echo
echo "== upload of $(awk '{print $2}' "$work/r1.txt") files, $(awk '{print $4}' "$work/r1.txt") bytes (next release:" \
    "$(awk '{print $4, "files,", $6}' "$work/r2.txt") bytes edited); update-publish ${options[*]:-(its defaults)}; load now $(load)"
awk 'BEGIN {goal["first"] = 1.1; goal["unchanged"] = 0.5; goal["1%"] = 1.1
            print "| case | update-publish (s) | aws s3 sync (s) | ratio | goal | met | requests: update-publish (its summary), aws |"
            print "|---|---|---|---|---|---|---|"}
     $2 == "ours" {ours[$1] = $3; said[$1] = $6; n[$1] = $7; order[++cases] = $1}
     $2 == "aws" {theirs[$1] = $3; m[$1] = $7}
     END {for (i = 1; i <= cases; i++) {c = order[i]; r = ours[c] / theirs[c]
            printf "| %s | %.2f | %.2f | %.2f | %s | %s | %s (%s), %s |\n", c, ours[c], theirs[c], r, goal[c],
                   r <= goal[c] ? "yes" : "no", n[c], said[c], m[c]}}' "$work/figures.txt"
