#!/usr/bin/env bash
# Every fault mode of the board simulator against dalv54ctl's transfers, on
# one path (serial or cloud): each run ends within 60 s, either with exit 0
# and the file holding the board's bytes, or with exit 1 and the file as it
# was. Nothing in between. Where the pacing of the requests meets the fault,
# each run is made again with --fast and must end exactly as it did.
set -u -o pipefail
ctl="$1"
sim="$2"
path="$3" # serial | cloud
. "$(dirname "$0")/testlib.sh"
uid=0123456789ABCDEF0123456789ABCDEF

# The transferred sections lie back to back, from CONFIGURATION_ (offset 325)
# to the end of ADEMCO_EVENTS_ (offset 3649); the rest is the file's own.
sections() { cmp -s -i 325:325 -n 3324 "$1" "$2"; }

"$ctl" new board.mc >/dev/null
"$ctl" set board.mc OUTPUT2_ Name "Board door" >/dev/null || fail "set OUTPUT2_"
"$ctl" set board.mc NETWORK_ "IP Address" "10.1.2.3" >/dev/null || fail "set NETWORK_"
# The file the tool starts from differs from the board in every run.
"$ctl" new stale.mc >/dev/null
"$ctl" set stale.mc OUTPUT2_ Name "Stale door" >/dev/null || fail "set stale"
"$ctl" new edited.mc >/dev/null
"$ctl" set edited.mc OUTPUT2_ Name "Edited door" >/dev/null || fail "set edited"
"$ctl" set edited.mc CONFIGURATION_ Name "Edited board" >/dev/null || fail "set edited"
# Over the cloud the login is written back into the configuration before it
# is sent, so the file already holds the one used. The UID row is not edited
# in the grid (the login sets it): it goes into the record directly, as a
# length byte and 32 characters at NETWORK_ (offset 592) + 96.
for f in board.mc stale.mc edited.mc; do
    printf '\x20%s' "$uid" | dd of="$f" bs=1 seek=688 conv=notrunc status=none || fail "UID into $f"
done
"$ctl" show board.mc NETWORK_ >shown
expect_in "the UID written into the record" shown "UID	$uid"

if [ "$path" = cloud ]; then
    start_sim "$sim" --file board.mc --cloud 0 --uid "$uid" --cert-out relay.pem
    wait_sim_lines 2
else
    start_sim "$sim" --file board.mc
    wait_sim_lines 1
fi
if [ "$path" = cloud ]; then
    port="$(sed -n 2p sim.out | sed 's/.*://')"
    [ -n "$port" ] || { echo "FAIL: the relay printed no port"; exit 1; }
    via=(--cloud --host localhost --tls-port "$port" --uid "$uid" --cafile relay.pem)
    faults=(normal silent "silent-after 5" "delay 150" garbage nak wrong-section "overlong 10" "close-after 3"
        split-frames merge-frames)
    # The answer handler, not a tick, moves a fast run on: answers that come
    # late, held back, never, or over a session that drops midway.
    fast_faults=(normal "silent-after 5" "delay 150" "close-after 3" merge-frames)
else
    dev="$(head -n 1 sim.out)"
    [ -e "$dev" ] || { echo "FAIL: the simulator printed no device"; exit 1; }
    via=(--port "$dev")
    faults=(normal silent "silent-after 5" "delay 1500" "split 200" "split 1500" garbage nak wrong-section
        "overlong 10" "noise 20")
    # A fast run takes an answer once it holds its record's size: answers in
    # halves, of another section, too long, or none midway. (The other
    # faults end the first exchange the same way whatever the pacing, and
    # noise ends each run at random.)
    fast_faults=(normal "silent-after 5" "split 200" wrong-section "overlong 10")
fi

# The board's configuration as it is now, saved by the simulator into $now.
saves=0
now=
board_now() {
    saves=$((saves + 1))
    now="now$saves.mc"
    echo "save $work/$now" >&3
    for _ in $(seq 200); do grep -q "^saved $work/$now\$" sim.out && return; sleep 0.05; done
    fail "the simulator did not save $now"
}

# One run: OP is read or write, then its extra arguments; with pacing
# ${pace[@]} (empty or --fast). Its exit status is left in $status.
pace=()
status=
run() {
    local fault="$1" op="$2"
    shift 2
    local file=copy.mc
    if [ "$op" = read ]; then cp stale.mc copy.mc; else cp edited.mc copy.mc; fi
    cp copy.mc before.mc
    echo normal >&3
    echo "$fault" >&3
    local start=$SECONDS
    timeout 60 "$ctl" "$op" "$file" "${via[@]}" "${pace[@]}" "$@" >out 2>err
    status=$?
    local took=$((SECONDS - start))
    echo normal >&3
    local what="$path $fault: $op${pace[*]:+ ${pace[*]}} $*"
    case $status in
        0)
            board_now
            if [ $# -eq 0 ]; then
                sections "$file" "$now" || fail "$what: exit 0, but the file is not the board's"
            else
                cmp -s <("$ctl" show "$file" OUTPUT2_) <("$ctl" show "$now" OUTPUT2_) ||
                    fail "$what: exit 0, but OUTPUT2_ is not the board's"
            fi
            [ "$op" = write ] && { cmp -s "$file" before.mc || fail "$what: write changed FILE"; }
            ;;
        1)
            cmp -s "$file" before.mc || fail "$what: exit 1, but FILE changed"
            [ -s err ] || fail "$what: exit 1 without a message"
            ;;
        *) fail "$what: exit $status after $took s: $(tail -n 3 err)" ;;
    esac
    echo "$what: exit $status in $took s"
}

# The run, then, for the faults in fast_faults, the same run in fast pacing:
# the same exit status, the same messages and reason, and after a read the
# same file, byte for byte.
run_paced() {
    local fault="$1"
    run "$@"
    [[ " ${fast_faults[*]} " == *" $fault "* ]] || return
    local normal=$status
    mv out normal.out
    mv err normal.err
    cp copy.mc normal.mc
    pace=(--fast)
    run "$@"
    pace=()
    local what="$path $fault: $2 --fast ${*:3}"
    [ "$status" -eq "$normal" ] || fail "$what: exit $status, but $normal in normal pacing"
    same_file "$what: standard output as in normal pacing" normal.out out
    same_file "$what: standard error as in normal pacing" normal.err err
    same_file "$what: FILE as in normal pacing" normal.mc copy.mc
}

for fault in "${faults[@]}"; do
    run_paced "$fault" read
    run_paced "$fault" read --section OUTPUT2_
    # An answer 1.5 s late is in time for a write (ten reads of 500 ms), so
    # Write All takes 27 times that: slow, and shown by the read already.
    [ "$fault" = "delay 1500" ] || run_paced "$fault" write
done

# A read of one section never settles on another: with wrong-section the
# section asked for is not read, so the run fails and the file is untouched.
cp stale.mc copy.mc
echo wrong-section >&3
check "a read answered with another section" 1 timeout 60 "$ctl" read copy.mc "${via[@]}" --section OUTPUT2_
same_file "a read answered with another section leaves FILE" stale.mc copy.mc
echo normal >&3

# A refused write says so, after the product's text.
echo nak >&3
check "a refused Write All" 1 timeout 60 "$ctl" write edited.mc "${via[@]}"
expect_in "a refused Write All" err "the board refused"
expect_in "a refused Write All" err "0 of 27 sections were written"
echo normal >&3

if [ "$path" = cloud ]; then
    # Write All over the cloud shows both texts of a good run.
    check "Write All" 0 timeout 60 "$ctl" write edited.mc "${via[@]}"
    printf 'SENDING COMPLETED\nSENDING SUCCESSFULLY RESPONSE OK\n' >expected
    same_file "Write All prints every text" expected out
    # A session lost in the middle.
    echo "close-after 4" >&3
    check "a lost session" 1 timeout 60 "$ctl" read copy.mc "${via[@]}"
    expect_in "a lost session" err "ERROR DISCONNECTED!!"
    echo normal >&3
fi

if [ "$path" = serial ]; then
    # A change made to FILE while a read runs is not saved over.
    cp stale.mc copy.mc
    timeout 60 "$ctl" read copy.mc "${via[@]}" >out 2>err &
    reader=$!
    sleep 2
    check "a set while a read runs" 0 "$ctl" set copy.mc BOARD_ Name "Changed meanwhile"
    wait $reader
    status=$?
    [ $status -eq 1 ] || fail "a read whose FILE changed meanwhile: exit $status, expected 1"
    expect_in "a read whose FILE changed meanwhile" err "was changed by another program"
    "$ctl" show copy.mc BOARD_ >shown
    expect_in "the change made meanwhile" shown "Changed meanwhile"

    # A port another program holds is busy, which is not a matter of the
    # dialout group.
    timeout 60 "$ctl" read held.mc "${via[@]}" >/dev/null 2>&1 &
    holder=$!
    sleep 2
    check "a port held by another program" 1 "$ctl" read busy.mc "${via[@]}" --section OUTPUT2_
    expect_in "a port held by another program" err "the port is busy"
    grep -q dialout err && fail "a busy port is not a permission problem: $(cat err)"
    wait $holder
fi

finish "all dalv54ctl $path fault checks passed"
