#!/usr/bin/env bash
# dalv54ctl's transfer commands against the board simulator.
set -u
ctl="$1"
sim="$2"
work="$(mktemp -d)"
cd "$work"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }

# The board: a configuration that differs from the factory one.
"$ctl" new board.mc >/dev/null
"$ctl" set board.mc OUTPUT3_ Name "Gate motor" >/dev/null
"$ctl" set board.mc NETWORK_ "IP Address" "10.1.2.3" >/dev/null

mkfifo control
"$sim" --file board.mc <control >sim.out 2>sim.err &
simpid=$!
exec 3>control
trap 'echo quit >&3; exec 3>&-; wait $simpid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s sim.out ] && break; sleep 0.05; done
port="$(head -n 1 sim.out)"
[ -e "$port" ] || { echo "FAIL: the simulator printed no device ($port)"; exit 1; }

# Read All into a file that does not exist yet: the board's configuration.
"$ctl" read copy.mc --port "$port" >out 2>err || fail "read: $(cat err)"
grep -q "RECEIVED COMPLETED" out || fail "read printed: $(cat out)"
for s in OUTPUT3_ NETWORK_ IPCAMERA8_ ADEMCO_EVENTS_; do
    cmp -s <("$ctl" show board.mc "$s") <("$ctl" show copy.mc "$s") || fail "section $s differs after read"
done

# Write one section; FILE itself is never written.
"$ctl" set copy.mc OUTPUT1_ "Pulse (Sec.)" 42 >/dev/null
cp copy.mc before.mc
"$ctl" write copy.mc --port "$port" --section OUTPUT1_ >out 2>err || fail "write: $(cat err)"
grep -q "SENT SUCCESSFULLY" out || fail "write printed: $(cat out)"
cmp -s copy.mc before.mc || fail "write changed FILE"
echo "save $work/after.mc" >&3
for _ in $(seq 100); do grep -q "^saved" sim.out && break; sleep 0.05; done
"$ctl" show after.mc OUTPUT1_ | grep -q "Pulse (Sec.)	42" || fail "the board did not store the written section"

# Direct commands.
"$ctl" restart --port "$port" >/dev/null 2>&1
[ $? -eq 2 ] || fail "restart without --yes must be a usage error"
"$ctl" restart --port "$port" --yes || fail "restart"
"$ctl" resync copy.mc --port "$port" || fail "resync"
echo stats >&3
for _ in $(seq 100); do grep -q "restarts=" sim.out && break; sleep 0.05; done
grep -q "restarts=1" sim.out || fail "board saw no restart: $(tail -n 1 sim.out)"
grep -q "resyncs=1" sim.out || fail "board saw no resync: $(tail -n 1 sim.out)"

# A silent board: exit 1 with the timeout message; FILE is not touched.
echo silent >&3
cp copy.mc before.mc
"$ctl" read copy.mc --port "$port" --section SYSTEM_ >out 2>err
[ $? -eq 1 ] || fail "read from a silent board must fail"
grep -q "ERROR COM TIMEOUT!!" err || fail "silent board: $(cat err)"
cmp -s copy.mc before.mc || fail "a failed read changed FILE"

# A port that does not exist.
"$ctl" read x.mc --port /dev/does-not-exist >out 2>err
[ $? -eq 1 ] || fail "missing port must fail"
grep -q "Cannot open" err || fail "missing port message: $(cat err)"
[ ! -e x.mc ] || fail "a failed read created FILE"

if [ "$fails" -ne 0 ]; then
    echo "$fails check(s) failed"
    exit 1
fi
echo "all dalv54ctl transfer checks passed"
