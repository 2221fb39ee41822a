#!/usr/bin/env bash
# dalv54ctl's transfers through the cloud relay of the board simulator.
set -u
ctl="$1"
sim="$2"
work="$(mktemp -d)"
cd "$work"
fails=0
fail() { echo "FAIL: $*"; fails=$((fails + 1)); }
uid=0123456789ABCDEF0123456789ABCDEF

"$ctl" new board.mc >/dev/null
"$ctl" set board.mc OUTPUT2_ Name "Relay door" >/dev/null

mkfifo control
"$sim" --file board.mc --cloud 0 --uid "$uid" --cert-out relay.pem <control >sim.out 2>sim.err &
simpid=$!
exec 3>control
trap 'echo quit >&3; exec 3>&-; wait $simpid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ "$(wc -l <sim.out)" -ge 2 ] && break; sleep 0.05; done
port="$(sed -n 2p sim.out | sed 's/.*://')"
[ -n "$port" ] || { echo "FAIL: the relay printed no port"; exit 1; }
cloud=(--cloud --host localhost --tls-port "$port" --uid "$uid")

# The relay's certificate is not trusted: refused, FILE not created.
"$ctl" read copy.mc "${cloud[@]}" >out 2>err
[ $? -eq 1 ] || fail "an unverified relay must be refused"
grep -q "could not be verified" err || fail "refusal message: $(cat err)"
[ ! -e copy.mc ] || fail "a refused read created FILE"

# Trusted through --cafile: Read All, saved with the login written back.
"$ctl" read copy.mc "${cloud[@]}" --cafile relay.pem >out 2>err || fail "read: $(cat err)"
grep -q "RECEIVED COMPLETED" out || fail "read printed: $(cat out)"
cmp -s <("$ctl" show board.mc OUTPUT2_) <("$ctl" show copy.mc OUTPUT2_) || fail "OUTPUT2_ differs after read"
"$ctl" show copy.mc NETWORK_ | grep -q "UID	$uid" && fail "the board's network section replaces the stored UID"

# Write one section and all of them; restart and resync.
"$ctl" set copy.mc OUTPUT1_ "Pulse (Sec.)" 77 >/dev/null
"$ctl" write copy.mc "${cloud[@]}" --insecure --section OUTPUT1_ >out 2>err || fail "write: $(cat err)"
grep -q "SENDING SUCCESSFULLY RESPONSE OK" out || fail "write printed: $(cat out)"
"$ctl" write copy.mc "${cloud[@]}" --insecure >out 2>err || fail "write all: $(cat err)"
"$ctl" restart "${cloud[@]}" --insecure --yes || fail "restart"
"$ctl" resync "${cloud[@]}" --insecure || fail "resync"
echo "save $work/after.mc" >&3
echo stats >&3
for _ in $(seq 100); do grep -q "restarts=" sim.out && break; sleep 0.05; done
"$ctl" show after.mc OUTPUT1_ | grep -q "Pulse (Sec.)	77" || fail "the board did not store the write"
grep -q "restarts=1" sim.out || fail "no restart: $(tail -n 1 sim.out)"
grep -q "resyncs=1" sim.out || fail "no resync: $(tail -n 1 sim.out)"

# Login values are checked like the dialog checks them.
"$ctl" read x.mc --cloud --host localhost --tls-port "$port" --uid SHORT --insecure >out 2>err
[ $? -eq 1 ] || fail "a short UID must be refused"
grep -q "exactly 32" err || fail "login rule message: $(cat err)"

# A board that does not answer: a bounded wait, a clear message, FILE untouched.
echo silent >&3
cp copy.mc before.mc
"$ctl" read copy.mc "${cloud[@]}" --insecure --section SYSTEM_ >out 2>err
[ $? -eq 1 ] || fail "a silent board must fail"
grep -q "no answer from the board" err || fail "silent message: $(cat err)"
cmp -s copy.mc before.mc || fail "a failed read changed FILE"

if [ "$fails" -ne 0 ]; then
    echo "$fails check(s) failed"
    exit 1
fi
echo "all dalv54ctl cloud checks passed"
