#!/usr/bin/env bash
# Times "dalv54ctl read" (Read All) and "dalv54ctl write" (Write All) as whole
# runs, start to exit, against one dalv54-sim whose serial line goes at
# 115200 baud: over the serial line and through the cloud relay, in the
# normal pacing and with --fast. Each is printed against its floor, with the
# ratio and the target:
#
#   normal, serial  Read All 27 x (250 ms tick + 100 ms of silence that ends
#                   each answer); Write All 27 x 500 ms tick
#   normal, cloud   Read All 28 x 250 ms (27 ticks, each sending one request
#                   once the previous answer is in, and about one more
#                   tick's time for the last answer); Write All 27 x 500 ms
#   target          the ratio at most 1.05
#   fast, serial    the bytes that cross the line in both directions at
#                   11,520 bytes per second (115200 baud, 10 bits a byte),
#                   plus N ms per written section when the board takes N ms
#                   to apply each (also run with --process-ms 40)
#   target          at most 1.25 x floor + 150 ms (the process's start, the
#                   port, the file)
#   fast, cloud     27 round trips of the relay on loopback, one round trip
#                   measured in this run (cloud_bench, the median)
#   target          at most floor + 100 ms
#
# The targets are reported, not asserted.
#   bench/transfer_bench.sh [BUILD_DIR]     (default build/test)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/test}" && pwd)"
ctl="$build/app/dalv54ctl"
sim="$build/sim/dalv54-sim"
work="$(mktemp -d)"
cd "$work"
mkfifo control
"$sim" --baud 115200 --cloud 0 --cert-out relay.pem <control >sim.out 2>sim.err &
simpid=$!
exec 3>control
trap 'echo quit >&3; exec 3>&-; wait $simpid 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ "$(wc -l <sim.out)" -ge 2 ] && break; sleep 0.05; done
port="$(head -n 1 sim.out)"
tls_port="$(sed -n 2p sim.out | sed 's/.*://')"
cloud=(--cloud --host localhost --tls-port "$tls_port" --uid 0123456789ABCDEF0123456789ABCDEF --cafile relay.pem)

# What crosses the serial line in one run. The 27 sections lie back to back
# in the record, CONFIGURATION_ to ADEMCO_EVENTS_: 3324 bytes. A request is
# its record between 0x02 and 0x03; a read request's record is 2 bytes; a
# write is acknowledged by the 3 bytes of "#OK".
sections=27
records=3324
read_bytes=$((sections * (2 + 2) + records))
write_bytes=$((records + sections * 2 + sections * 3))
line_ms() { awk -v b="$1" 'BEGIN { printf "%d", b * 1000 / 11520 + 0.5 }'; }

# One round trip of the relay: request sent to answer applied, the median.
round_trip_ms="$("$build/bench/cloud_bench" 50 --no-idle |
    sed -n 's/^round trip over .*: median \([0-9.]*\) ms.*/\1/p')"
[ -n "$round_trip_ms" ] || { echo "transfer_bench: no round trip measured" >&2; exit 1; }

# measure NAME FLOOR_MS TARGET_MS COMMAND...: TARGET_MS "ratio" is a ratio
# of at most 1.05 to the floor.
measure() {
    local name="$1" floor="$2" target="$3"
    shift 3
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    local ms=$(((end - start) / 1000000))
    awk -v n="$name" -v ms="$ms" -v f="$floor" -v t="$target" 'BEGIN {
        if (t == "ratio") { goal = sprintf("ratio at most 1.05"); met = ms / f <= 1.05 }
        else { goal = sprintf("at most %d ms", t); met = ms <= t }
        printf "%-38s %6d ms   floor %6d ms   ratio %6.3f   target %s: %s\n",
            n, ms, f, ms / f, goal, met ? "met" : "MISSED"
    }'
}
fast_serial_target() { awk -v f="$1" 'BEGIN { printf "%d", 1.25 * f + 150 }'; }

echo "line: 115200 baud, 11520 bytes/s; relay round trip (median of 50): $round_trip_ms ms"
measure "serial Read All" $((27 * (250 + 100))) ratio "$ctl" read board.mc --port "$port"
measure "serial Write All" $((27 * 500)) ratio "$ctl" write board.mc --port "$port"
floor=$(line_ms "$read_bytes")
measure "serial Read All --fast" "$floor" "$(fast_serial_target "$floor")" "$ctl" read board.mc --port "$port" --fast
floor=$(line_ms "$write_bytes")
measure "serial Write All --fast" "$floor" "$(fast_serial_target "$floor")" \
    "$ctl" write board.mc --port "$port" --fast
echo "process-ms 40" >&3
floor=$(($(line_ms "$write_bytes") + sections * 40))
measure "serial Write All --fast, 40 ms/write" "$floor" "$(fast_serial_target "$floor")" \
    "$ctl" write board.mc --port "$port" --fast
echo "process-ms 0" >&3

measure "cloud Read All" $((28 * 250)) ratio "$ctl" read cloud.mc "${cloud[@]}"
measure "cloud Write All" $((27 * 500)) ratio "$ctl" write cloud.mc "${cloud[@]}"
floor=$(awk -v r="$round_trip_ms" -v n="$sections" 'BEGIN { printf "%d", n * r + 0.5 }')
[ "$floor" -gt 0 ] || floor=1
measure "cloud Read All --fast" "$floor" $((floor + 100)) "$ctl" read cloud.mc "${cloud[@]}" --fast
measure "cloud Write All --fast" "$floor" $((floor + 100)) "$ctl" write cloud.mc "${cloud[@]}" --fast
