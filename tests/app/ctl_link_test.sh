#!/usr/bin/env bash
# dalv54ctl's transfer commands against the board simulator, over one path:
# ctl_link_test.sh CTL SIM serial|cloud. The scenarios are the same on both
# paths; the table below gives what differs (how the board is reached and
# what the tool prints), and a few checks belong to one path only.
set -u -o pipefail
ctl="$1"
sim="$2"
path="$3"
. "$(dirname "$0")/testlib.sh"
uid=0123456789ABCDEF0123456789ABCDEF

# The board: a configuration that differs from the factory one.
{
    "$ctl" new board.mc
    "$ctl" set board.mc OUTPUT2_ Name "Relay door"
    "$ctl" set board.mc OUTPUT3_ Name "Gate motor"
    "$ctl" set board.mc NETWORK_ "IP Address" "10.1.2.3"
} >/dev/null || { fail "the board file"; exit 1; }

case "$path" in
serial)
    start_sim "$sim" --file board.mc
    wait_sim_lines 1
    port="$(head -n 1 sim.out)"
    [ -e "$port" ] || { fail "the simulator printed no device ($port)"; exit 1; }
    first=(--port "$port")  # the Read All into a new file
    link=(--port "$port")   # every later command
    resync=(copy.mc)
    compared="OUTPUT2_ OUTPUT3_ NETWORK_ IPCAMERA8_ ADEMCO_EVENTS_"
    sent="SENT SUCCESSFULLY"
    silent="ERROR COM TIMEOUT!!"
    ;;
cloud)
    start_sim "$sim" --file board.mc --cloud 0 --uid "$uid" --cert-out relay.pem
    wait_sim_lines 2
    port="$(sed -n 2p sim.out | sed 's/.*://')"
    [ -n "$port" ] || { fail "the relay printed no port"; exit 1; }
    cloud=(--cloud --host localhost --tls-port "$port" --uid "$uid")
    first=("${cloud[@]}" --cafile relay.pem)
    link=("${cloud[@]}" --insecure)
    resync=()
    compared="OUTPUT2_ OUTPUT3_ IPCAMERA8_ ADEMCO_EVENTS_"
    sent="SENDING SUCCESSFULLY RESPONSE OK"
    silent="no answer from the board"

    # The relay's certificate is not trusted: refused, FILE not created.
    "$ctl" read copy.mc "${cloud[@]}" >out 2>err
    [ $? -eq 1 ] || fail "an unverified relay must be refused"
    grep -q "could not be verified" err || fail "refusal message: $(cat err)"
    [ ! -e copy.mc ] || fail "a refused read created FILE"
    ;;
*)
    echo "usage: $0 CTL SIM serial|cloud"
    exit 2
    ;;
esac

# Read All into a file that does not exist yet: the board's configuration.
"$ctl" read copy.mc "${first[@]}" >out 2>err || fail "read: $(cat err)"
grep -q "RECEIVED COMPLETED" out || fail "read printed: $(cat out)"
for s in $compared; do
    cmp -s <("$ctl" show board.mc "$s") <("$ctl" show copy.mc "$s") || fail "section $s differs after read"
done
if [ "$path" = cloud ]; then
    "$ctl" show copy.mc NETWORK_ >network || fail "show NETWORK_"
    grep -q "UID	$uid" network && fail "the board's network section replaces the stored UID"
fi

# Write one section; over the serial path FILE itself is never written (the
# cloud path writes the login back into it).
"$ctl" set copy.mc OUTPUT1_ "Pulse (Sec.)" 42 >/dev/null || fail "set"
cp copy.mc before.mc
"$ctl" write copy.mc "${link[@]}" --section OUTPUT1_ >out 2>err || fail "write: $(cat err)"
grep -q "$sent" out || fail "write printed: $(cat out)"
if [ "$path" = serial ]; then
    cmp -s copy.mc before.mc || fail "write changed FILE"
fi
"$ctl" write copy.mc "${link[@]}" >out 2>err || fail "write all: $(cat err)"

# Verify after write, fast and in the normal pace: VERIFIED when the board
# holds what was sent. When it stored a byte wrong (the simulator's corrupt
# fault changes the last byte of the next write), exit 1 with that one
# difference as diff prints it: the row that shows it, or the byte where no
# row does. FILE is never changed.
"$ctl" write copy.mc "${link[@]}" --fast --verify >out 2>err || fail "a verified write: $(cat err)"
expect_in "a verified write" out "VERIFIED"
cp copy.mc before.mc
while IFS='|' read -r what pace section expected <&4; do
    echo corrupt >&3
    # shellcheck disable=SC2086
    "$ctl" write copy.mc "${link[@]}" $pace $section --verify >out 2>err
    status=$?
    [ $status -eq 1 ] || fail "$what: exit $status, expected 1"
    grep -P '\t' out >rows
    printf '%s\n' "$expected" >expected
    same_file "$what: the difference" expected rows
    expect_in "$what" err "the board does not hold what was written"
    same_file "$what: FILE" before.mc copy.mc
done 4<<'CASES'
a corrupted section|--fast|--section OUTPUT2_|OUTPUT2_	Push/Notification (On State Change)	OFF	ON
a corrupted spare byte||--section CONFIGURATION_|CONFIGURATION_	byte 69	0x00	0x01
Write All with a corrupted byte|--fast||CONFIGURATION_	byte 69	0x00	0x01
CASES

# Direct commands.
"$ctl" restart "${link[@]}" >/dev/null 2>&1
[ $? -eq 2 ] || fail "restart without --yes must be a usage error"
"$ctl" restart "${link[@]}" --yes || fail "restart"
"$ctl" resync "${resync[@]}" "${link[@]}" || fail "resync"

# What the board holds and counted.
echo "save $work/after.mc" >&3
echo stats >&3
for _ in $(seq 100); do grep -q "restarts=" sim.out && break; sleep 0.05; done
"$ctl" show after.mc OUTPUT1_ | grep -q "Pulse (Sec.)	42" || fail "the board did not store the written section"
grep -q "restarts=1" sim.out || fail "board saw no restart: $(tail -n 1 sim.out)"
grep -q "resyncs=1" sim.out || fail "board saw no resync: $(tail -n 1 sim.out)"

# The login values are checked like the dialog checks them.
if [ "$path" = cloud ]; then
    "$ctl" read x.mc --cloud --host localhost --tls-port "$port" --uid SHORT --insecure >out 2>err
    [ $? -eq 1 ] || fail "a short UID must be refused"
    grep -q "exactly 32" err || fail "login rule message: $(cat err)"
    # Wrong credentials: the relay refuses the opening handshake.
    "$ctl" read x.mc "${link[@]}" --password wrong >out 2>err
    [ $? -eq 1 ] || fail "wrong credentials must be refused"
    grep -q "refused the connection" err || fail "refused handshake: $(cat err)"
    [ ! -e x.mc ] || fail "a refused read created FILE"
fi

# A silent board: a bounded wait, exit 1 with a clear message, FILE untouched.
echo silent >&3
cp copy.mc before.mc
"$ctl" read copy.mc "${link[@]}" --section SYSTEM_ >out 2>err
[ $? -eq 1 ] || fail "read from a silent board must fail"
grep -qF "$silent" err || fail "silent board: $(cat err)"
cmp -s copy.mc before.mc || fail "a failed read changed FILE"

# A port that does not exist.
if [ "$path" = serial ]; then
    "$ctl" read x.mc --port /dev/does-not-exist >out 2>err
    [ $? -eq 1 ] || fail "missing port must fail"
    grep -q "Cannot open" err || fail "missing port message: $(cat err)"
    [ ! -e x.mc ] || fail "a failed read created FILE"
fi

finish "all dalv54ctl $path transfer checks passed"
