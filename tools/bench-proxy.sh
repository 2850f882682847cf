# The shaped link of the network benchmarks (tools/bench-network.sh, tools/bench-ahead.sh), sourced by them: the
# caller sets native (its build tree), port (0: the proxy picks a free one and says it), rtt_ms and rate_mbit.

# start_proxy <output file> [shaping-proxy options]: one proxy on $port in front of nginx on 127.0.0.1:7777.
start_proxy() {
    local out=$1
    shift
    "$native/tests/bench/shaping-proxy" --listen "$port" --target 7777 --rtt-ms "$rtt_ms" --rate-mbit "$rate_mbit" \
        "$@" > "$out" &
    proxy_pid=$!
    for _ in $(seq 100); do
        grep -q '^port' "$out" && return 0
        sleep 0.05
    done
    echo "shaping-proxy did not start on port $port" >&2
    exit 1
}

# stop_proxy <output file>: sets proxy_connections and proxy_bytes, what it sent to the client.
stop_proxy() {
    kill "$proxy_pid" && wait "$proxy_pid"
    proxy_connections=$(awk '/^connections/ {print $2}' "$1")
    proxy_bytes=$(awk '/^connections/ {print $6}' "$1")
}
