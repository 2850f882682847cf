#!/usr/bin/env bash
# Remakes the seed corpora of the fuzz targets over patches, lists, records, keys, images, proxy settings and access
# logs from what the project's own programs write: fuzz_seed_writer (patches and records), update-publish (file
# lists and key files), nginx (an access log of the updater's reports; the same reports also as Amazon S3 and
# CloudFront log them) and resources/ (the window's images).
# Usage: tests/fuzz/make_corpora.sh [build tree, default build/fuzz]. Replaces those targets' tests/fuzz/corpus/<name>.
set -euo pipefail
root=$(cd -P "$(dirname "$0")/../.." && pwd)
tree=${1:-$root/build/fuzz}
corpus=$root/tests/fuzz/corpus
cmake --build "$tree" --target fuzz_seed_writer update-publish >/dev/null
publish=$tree/publisher/update-publish
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$tree/tests/fuzz_seed_writer" "$work/"
(cd "$work" && ./fuzz_seed_writer >report-targets)
for name in delta list record handoff key png proxy report digests kept; do
    rm -rf "${corpus:?}/$name"
    mkdir -p "$corpus/$name"
done

cp "$work"/delta/*.patch "$corpus/delta/"
cp "$work"/record/* "$work"/update.release* "$corpus/record/"
cp "$work/handoff/elsewhere.kq" "$corpus/record/update.kq"
cp "$work"/handoff/*.kq "$corpus/handoff/"
cp "$work"/digests/none "$work"/digests/one "$work"/digests/three "$corpus/digests/"
cp "$work"/kept/* "$corpus/kept/"
cp "$root"/resources/*.png "$corpus/png/"

# Key files as keygen writes them, the older form (the digits alone) and one saved with Windows line ends. The key
# pair is made for the seeds and signs nothing else.
cd "$work"
"$publish" keygen private.key public.key >/dev/null
cp private.key public.key "$corpus/key/"
tail -n 1 public.key >"$corpus/key/old-form.key"
sed 's/$/\r/' private.key >"$corpus/key/windows-lines.key"

# File lists: release 3 over releases 1 and 2 (patches from both, removed files), signed, on a release line and
# staged for a share of installs; release 2 over release 1, which list_fuzz's folder holds already.
site=http://127.0.0.1:7777/files
key=(--key private.key)
"$publish" publish releases/3 "$site" plain --earlier releases/1 --earlier releases/2 >/dev/null
"$publish" publish releases/2 "$site" current --earlier releases/1 >/dev/null
"$publish" publish releases/3 "$site" signed "${key[@]}" --release 3 --earlier releases/1 --earlier releases/2 >/dev/null
"$publish" publish releases/3 "$site" line --layout content "${key[@]}" --release 5 --channel beta \
    --earlier releases/2 >/dev/null
"$publish" publish releases/2 "$site" staged --layout content "${key[@]}" --release 2 >/dev/null
"$publish" publish releases/3 "$site" staged --clean --layout content "${key[@]}" --release 3 --rollout 10 \
    --earlier releases/1 --earlier releases/2 >/dev/null
# The file list as the check hands it on: a signed answer's text as signed, an unsigned one's object as JSON.
list_of() {
    python3 -c 'import json, sys
data = json.load(open(sys.argv[1], encoding="utf-8"))["ResultData"]
sys.stdout.write(data if isinstance(data, str) else json.dumps(data, ensure_ascii=False, separators=(",", ":")))' "$1"
}
list_of plain/get/update/patch >"$corpus/list/patches-removed.json"
list_of current/get/update/patch >"$corpus/list/current-removed.json"
list_of signed/get/update/patch >"$corpus/list/signed.json"
list_of line/get/update/beta/patch >"$corpus/list/channel.json"
list_of staged/get/update/patch >"$corpus/list/rollout.json"
list_of staged/get/update/releases/3 >"$corpus/list/staged-release.json"

# Proxy settings: a proxy list, a bypass list and a host, one a line, in the forms Windows keeps them and WinHTTP
# gives a proxy script's answer ("PROXY a:3128; PROXY b:3128; DIRECT").
printf 'proxy.corp:8080\n<local>;*.corp.example\nupdates.example.com' >"$corpus/proxy/manual.txt"
printf 'http=proxy.corp:8080;https=proxy.corp:8443;socks=socks.corp:1080\n*.example.com;192.168.*;<-loopback>\n127.0.0.1' \
    >"$corpus/proxy/per-scheme.txt"
printf 'a.proxy.corp:3128;b.proxy.corp:3128\n\n[::1]' >"$corpus/proxy/script-answer.txt"
printf 'http://user:secret@proxy.corp:3128\n\nintranet' >"$corpus/proxy/credentials.txt"

# nginx's access log of the reports fuzz_seed_writer printed, beside requests that are none, as it is and rotated
# with gzip (one member, and two as a log compressed again after an append).
port=17931
mkdir -p "$work/nginx/site"
cat >"$work/nginx/nginx.conf" <<EOF
events {}
http {
    access_log access.log;
    server { listen 127.0.0.1:$port; root site; }
}
EOF
user=()
[ "$(id -u)" -eq 0 ] && user=(-g "user root;")
nginx -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" "${user[@]}"
stop_nginx() { nginx -e "$work/nginx/error.log" -p "$work/nginx" -c "$work/nginx/nginx.conf" -s stop; }
trap 'stop_nginx; rm -rf "$work"' EXIT
while read -r target; do
    curl -s -o /dev/null -A 'update.exe' "http://127.0.0.1:$port$target"
done <report-targets
curl -s -o /dev/null "http://127.0.0.1:$port/get/update/patch"
curl -s -o /dev/null -I "http://127.0.0.1:$port/get/update/report?release=3&result=1&files=0&bytes=0&seconds=1&patches=0"
curl -s -o /dev/null --path-as-is "http://127.0.0.1:$port/get/update/report?result=%22x&release=-1"
stop_nginx
trap 'rm -rf "$work"' EXIT
cp "$work/nginx/access.log" "$corpus/report/access.log"
gzip -c "$work/nginx/access.log" >"$corpus/report/access.log.1.gz"
head -n 2 "$work/nginx/access.log" | gzip -c >"$corpus/report/access.log.2.gz"
tail -n +3 "$work/nginx/access.log" | gzip -c >>"$corpus/report/access.log.2.gz"

# The same requests as other logs hold them: Amazon S3's server access log of a bucket the site lies in below a
# prefix (path-style requests, their paths starting with the bucket), and CloudFront's standard log of a CDN in
# front (W3C extended, tab apart, the client's "%" written "%25" and no "?" kept), with a second block of other
# #Fields as logs joined into one file have; each also gzipped.
{
    cat report-targets
    echo "HEAD /get/update/report?release=3&result=1&files=0&bytes=0&seconds=1&patches=0"
    echo "/get/update/report?result=%22x&release=-1"
} >"$work/requests"
s3_line() { # method target
    local path=${2%%\?*}
    printf '%s studio-updates [17/Dec/2026:08:26:09 +0000] 198.51.100.20 - 7F2C91D04EXAMPLE REST.%s.OBJECT %s "%s %s HTTP/1.1" 403 AccessDenied 243 - 9 - "-" "update.exe" - Zm9yIGEgc2VlZA== - ECDHE-RSA-AES128-GCM-SHA256 - s3.eu-west-1.amazonaws.com TLSv1.2 - - eu-west-1\n' \
        5d1c0e7a93b4f8e2c6a0d9b1e3f5a7c9e1b3d5f7a9c1e3b5d7f9a1c3e5b7d9f1 "$1" "studio-updates/game/files$path" "$1" \
        "/studio-updates/game/files$2"
}
cloudfront_line() { # method target
    local stem=${2%%\?*} query=-
    [ "$stem" != "$2" ] && query=${2#*\?}
    query=${query//%/%25}
    query=${query//\?/}
    printf '2026-12-17\t08:26:09\tFRA56-P1\t512\t198.51.100.20\t%s\td111111abcdef8.cloudfront.net\t/files%s\t404\t-\tupdate.exe\t%s\t-\tError\tqW3rTy7uIoP1aSdFgHjKlZxCvBnM2EXAMPLEidq0w9e8r7t6y5==\tupdates.example.com\thttps\t188\t0.012\t-\tTLSv1.3\tTLS_AES_128_GCM_SHA256\tError\tHTTP/1.1\t-\t-\t50213\t0.012\tError\tapplication/xml\t243\t-\t-\n' \
        "$1" "$stem" "$query"
}
chosen_line() { # method target: the second block's fields, time date cs-uri-query sc-status cs-method cs-uri-stem
    cloudfront_line "$1" "$2" | awk -F '\t' -v OFS='\t' '{ print $2, $1, $12, $9, $6, $8 }'
}
{
    while read -r method target; do
        [ -z "$target" ] && target=$method method=GET
        s3_line "$method" "$target"
    done <"$work/requests"
} >"$corpus/report/bucket.log"
{
    printf '#Version: 1.0\n#Fields: date time x-edge-location sc-bytes c-ip cs-method cs(Host) cs-uri-stem sc-status cs(Referer) cs(User-Agent) cs-uri-query cs(Cookie) x-edge-result-type x-edge-request-id x-host-header cs-protocol cs-bytes time-taken x-forwarded-for ssl-protocol ssl-cipher x-edge-response-result-type cs-protocol-version fle-status fle-encrypted-fields c-port time-to-first-byte x-edge-detailed-result-type sc-content-type sc-content-len sc-range-start sc-range-end\n'
    head -n 2 "$work/requests" | while read -r method target; do
        [ -z "$target" ] && target=$method method=GET
        cloudfront_line "$method" "$target"
    done
    printf '#Version: 1.0\n#Fields: time date cs-uri-query sc-status cs-method cs-uri-stem\n'
    tail -n +3 "$work/requests" | while read -r method target; do
        [ -z "$target" ] && target=$method method=GET
        chosen_line "$method" "$target"
    done
} >"$corpus/report/cloudfront.log"
gzip -c "$corpus/report/bucket.log" >"$corpus/report/bucket.log.gz"
gzip -c "$corpus/report/cloudfront.log" >"$corpus/report/E2EXAMPLE.2026-12-17-08.a1b2c3d4.gz"
echo "seed corpora remade in $corpus"
