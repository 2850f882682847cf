#!/usr/bin/env bash
# Serves <prefix>/site over HTTP on 127.0.0.1:7777 with nginx (tools/nginx.conf) while a command runs, then
# stops the server and exits with the command's status. nginx keeps its pid, logs and temporary files in
# <prefix>. The demo and the end-to-end tests against a real web server use it.
# Usage: tools/serve-site.sh <prefix> <command> [argument]...
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(mkdir -p "$1/site" "$1/tmp" && cd "$1" && pwd) || exit 1
shift
conf=$prefix/nginx.conf

stop_server() {
    local pid
    pid=$(cat "$prefix/nginx.pid" 2>/dev/null) || return 0
    nginx -e "$prefix/nginx-error.log" -p "$prefix" -c "$conf" -s stop 2>/dev/null
    # The port must be free when this returns: the next server may want it at once.
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.05
    done
}

sed "s|root site;|root $prefix/site;|" "$root/tools/nginx.conf" > "$conf"
stop_server # one left behind by an interrupted run
# Started by root, nginx would hand its workers to nobody, who may not reach a folder below /root.
user=()
[ "$(id -u)" -eq 0 ] && user=(-g "user root;")
nginx -e "$prefix/nginx-error.log" -p "$prefix" -c "$conf" "${user[@]}" || exit 1
trap stop_server EXIT
"$@"
