#!/usr/bin/env bash
# A one-node Ceph cluster with its S3 gateway on loopback, for the upload's tests: one monitor, one OSD on the
# in-memory store, radosgw (beast) on 127.0.0.1, cephx off (nothing leaves the machine), a user made for the run
# and the bucket "game", readable by anyone (as a studio's public site would be); and in front of it a caching
# nginx edge, as a CDN would be, whose origin is the bucket's prefix "edge/", keeping what the objects'
# Cache-Control allows.
#   ceph_gateway.sh start <folder> [edge port]   writes <folder>/gateway.env: S3_ENDPOINT, S3_TLS_ENDPOINT (HTTPS
#       for localhost by the test authority, S3_CA), S3_EDGE, AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY
#   ceph_gateway.sh stop <folder>
set -euo pipefail
command=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
edge_port_asked=${3:-}
conf=$dir/ceph.conf

stop() {
    local file pids=() i
    [ -f "$dir/edge/nginx.conf" ] && nginx -p "$dir/edge" -c "$dir/edge/nginx.conf" -s stop 2>/dev/null
    for file in "$dir"/run/*.pid; do
        [ -f "$file" ] && pids+=("$(cat "$file")")
    done
    [ ${#pids[@]} -gt 0 ] && kill "${pids[@]}" 2>/dev/null || true
    # Gone before the folder goes: a daemon still writing would take the next start's files.
    for i in $(seq 50); do
        [ ${#pids[@]} -eq 0 ] || ! kill -0 "${pids[@]}" 2>/dev/null && break
        sleep 0.2
    done
    [ ${#pids[@]} -gt 0 ] && kill -9 "${pids[@]}" 2>/dev/null || true
    rm -rf "${dir:?}"/*
}

# A free port from a range, chosen under a lock held until the gateway listens: the test trees may start
# gateways side by side.
free_port() { # $1 = first port to try, $2 = a port already chosen
    local port=$1
    while ss -ltnH "sport = :$port" | grep -q . || [ "$port" = "${2:-}" ]; do
        port=$((port + 1))
    done
    echo "$port"
}

# nginx as a CDN's edge: its root is the prefix edge/ of the bucket, each response kept as its Cache-Control says,
# a stale one revalidated with the gateway, one fetch at a time per address. X-Cache tells what the edge did.
start_edge() { # $1 = the gateway's address
    edge_port=${edge_port_asked:-$(free_port 7580)}
    mkdir -p "$dir/edge/tmp" "$dir/edge/cache"
    local user=""
    [ "$(id -u)" -eq 0 ] && user="user root;"
    cat > "$dir/edge/nginx.conf" <<CONF
$user
worker_processes 1;
pid nginx.pid;
error_log error.log;
events { worker_connections 256; }
http {
    access_log access.log;
    client_body_temp_path tmp;
    proxy_temp_path tmp;
    fastcgi_temp_path tmp;
    uwsgi_temp_path tmp;
    scgi_temp_path tmp;
    proxy_cache_path cache keys_zone=edge:10m;
    server {
        listen 127.0.0.1:$edge_port;
        location / {
            proxy_pass $1/game/edge/;
            proxy_cache edge;
            proxy_cache_revalidate on;
            proxy_cache_lock on;
            proxy_http_version 1.1;
            add_header X-Cache \$upstream_cache_status;
        }
    }
}
CONF
    nginx -p "$dir/edge" -c "$dir/edge/nginx.conf"
}

start() {
    stop
    mkdir -p "$dir"/{mon,osd,run}
    exec 9> "${TMPDIR:-/tmp}/updater-ceph-gateway.lock"
    flock 9
    local mon_port rgw_port fsid
    mon_port=$(free_port 7790)
    rgw_port=$(free_port 7480 "$mon_port")
    tls_port=$(free_port 7490 "$rgw_port")
    bash "$(dirname "$0")/../../tools/make-test-certs.sh" "$dir/tls" >/dev/null
    fsid=$(cat /proc/sys/kernel/random/uuid)
    cat > "$conf" <<CONF
[global]
fsid = $fsid
mon host = v1:127.0.0.1:$mon_port
public network = 127.0.0.0/8
ms bind msgr2 = false
auth cluster required = none
auth service required = none
auth client required = none
osd pool default size = 1
osd pool default min size = 1
osd pool default pg num = 8
osd pool default pgp num = 8
osd pool default pg autoscale mode = off
mon allow pool size one = true
mon max pg per osd = 1000
mon warn on pool no redundancy = false
mon data avail warn = 1
osd objectstore = memstore
memstore device bytes = 4294967296
osd crush chooseleaf type = 0
osd crush update on start = false
osd class update on start = false
run dir = $dir/run
admin socket = $dir/run/\$name.asok
log file = $dir/\$name.log
pid file = $dir/run/\$name.pid
mon data = $dir/mon
osd data = $dir/osd
[client.rgw]
rgw frontends = beast endpoint=127.0.0.1:$rgw_port ssl_endpoint=127.0.0.1:$tls_port ssl_certificate=$dir/tls/localhost.pem ssl_private_key=$dir/tls/localhost.key
CONF
    monmaptool --create --add a "v1:127.0.0.1:$mon_port" --fsid "$fsid" "$dir/monmap" >/dev/null
    ceph-mon -c "$conf" --mkfs -i a --monmap "$dir/monmap"
    ceph-mon -c "$conf" -i a
    timeout 60 ceph -c "$conf" osd create >/dev/null
    # Placed in the map here rather than by the OSD as it starts: its own request went out now and then before it
    # knew the cluster's fsid, and the monitor refused it ("wrong fsid"), ending its start.
    timeout 60 ceph -c "$conf" osd crush add osd.0 1.0 root=default host=localhost >/dev/null
    ceph-osd -c "$conf" -i 0 --mkfs 2>/dev/null
    ceph-osd -c "$conf" -i 0 2>/dev/null
    radosgw -c "$conf" -n client.rgw
    local endpoint=http://127.0.0.1:$rgw_port i
    for i in $(seq 120); do
        curl -s -o /dev/null "$endpoint/" && break
        sleep 0.5
    done
    start_edge "$endpoint"
    flock -u 9
    local user
    user=$(radosgw-admin -c "$conf" user create --uid=tester --display-name=tester 2>/dev/null)
    export AWS_ACCESS_KEY_ID AWS_SECRET_ACCESS_KEY AWS_DEFAULT_REGION=us-east-1
    AWS_ACCESS_KEY_ID=$(sed -n 's/.*"access_key": "\(.*\)".*/\1/p' <<< "$user" | head -n 1)
    AWS_SECRET_ACCESS_KEY=$(sed -n 's/.*"secret_key": "\(.*\)".*/\1/p' <<< "$user" | head -n 1)
    aws --endpoint-url "$endpoint" s3api create-bucket --bucket game >/dev/null
    aws --endpoint-url "$endpoint" s3api put-bucket-policy --bucket game --policy \
        '{"Version":"2012-10-17","Statement":[{"Effect":"Allow","Principal":"*","Action":"s3:GetObject","Resource":"arn:aws:s3:::game/*"}]}'
    printf 'S3_ENDPOINT=%s\nS3_TLS_ENDPOINT=https://localhost:%s\nS3_CA=%s\nS3_EDGE=http://127.0.0.1:%s\n' \
        "$endpoint" "$tls_port" "$dir/tls/ca.pem" "$edge_port" > "$dir/gateway.env"
    printf 'AWS_ACCESS_KEY_ID=%s\nAWS_SECRET_ACCESS_KEY=%s\n' "$AWS_ACCESS_KEY_ID" "$AWS_SECRET_ACCESS_KEY" >> "$dir/gateway.env"
}

case $command in
# A cluster's start still fails now and then on a loaded machine (seen: once in a dozen); a second one takes.
start) bash "$0" start-once "$dir" "$edge_port_asked" || { bash "$0" stop "$dir"; bash "$0" start-once "$dir" "$edge_port_asked"; } ;;
start-once) start ;;
stop) stop ;;
*) echo "usage: $0 start|stop <folder>" >&2; exit 2 ;;
esac
