#!/usr/bin/env bash
# Serves <prefix>/site with nginx (tools/nginx.conf) while a command runs, then stops the server and exits with
# the command's status: over HTTP on 127.0.0.1:7777, over HTTPS on 7443, and with certificate faults on 7444 to
# 7446. nginx keeps its pid, logs, temporary files and certificates (tls/, the authority in tls/ca.pem) in
# <prefix>. The demo and the tests against a real web server use it.
# Usage: tools/serve-site.sh <prefix> <command> [argument]...
set -uo pipefail
root=$(cd -P "$(dirname "$0")/.." && pwd)
# The ports are the machine's: a second server waits for the first to stop (tools/port-lock.sh, which takes
# them once for a whole command).
[ -n "${UPDATER_PORTS_LOCKED:-}" ] || exec bash "$root/tools/port-lock.sh" bash "$0" "$@"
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

bash "$root/tools/make-test-certs.sh" "$prefix/tls" || exit 1
sed "s|root site;|root $prefix/site;|" "$root/tools/nginx.conf" > "$conf"
stop_server # one left behind by an interrupted run
# Started by root, nginx would hand its workers to nobody, who may not reach a folder below /root.
user=()
[ "$(id -u)" -eq 0 ] && user=(-g "user root;")
nginx -e "$prefix/nginx-error.log" -p "$prefix" -c "$conf" "${user[@]}" || exit 1
trap stop_server EXIT
"$@"
