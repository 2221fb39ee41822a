#!/usr/bin/env bash
# Times "dalv54ctl read" (Read All) and "dalv54ctl write" (Write All) against
# dalv54-sim and prints each against the floor the protocol's timers and
# silences set: Read All 27 x (250 ms tick + 100 ms of silence that ends each
# answer), Write All 27 x 500 ms tick; and "dalv54ctl read --cloud" against
# 28 x 250 ms (27 ticks, each sending one request once the previous answer
# is in, and about one more tick's time for the last answer).
#   bench/transfer_bench.sh [BUILD_DIR]     (default build/test)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/test}"
ctl="$build/app/dalv54ctl"
sim="$build/sim/dalv54-sim"
work="$(mktemp -d)"
cd "$work"
mkfifo control
"$sim" --cloud 0 --cert-out relay.pem <control >sim.out 2>sim.err &
simpid=$!
exec 3>control
trap 'echo quit >&3; exec 3>&-; wait $simpid 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ "$(wc -l <sim.out)" -ge 2 ] && break; sleep 0.05; done
port="$(head -n 1 sim.out)"
tls_port="$(sed -n 2p sim.out | sed 's/.*://')"

measure() {  # measure NAME FLOOR_MS COMMAND...
    local name="$1" floor="$2"
    shift 2
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    local ms=$(((end - start) / 1000000))
    awk -v n="$name" -v ms="$ms" -v f="$floor" \
        'BEGIN { printf "%-10s %6d ms   floor %6d ms   ratio %.3f (target at most 1.05)\n", n, ms, f, ms / f }'
}

measure "Read All" $((27 * (250 + 100))) "$ctl" read board.mc --port "$port"
measure "Write All" $((27 * 500)) "$ctl" write board.mc --port "$port"
measure "Cloud Read All" $((28 * 250)) "$ctl" read cloud.mc --cloud --host localhost --tls-port "$tls_port" \
    --uid 0123456789ABCDEF0123456789ABCDEF --cafile relay.pem
