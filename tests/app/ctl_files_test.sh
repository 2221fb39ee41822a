#!/usr/bin/env bash
# dalv54ctl and the files it is given: what it refuses, what it replaces, and
# what it leaves alone.
set -u
ctl="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
fails=0

fail() {
    echo "FAIL: $*"
    fails=$((fails + 1))
}

check() {  # check DESCRIPTION EXPECTED-STATUS COMMAND...
    local what="$1" want="$2"
    shift 2
    "$@" >out 2>err
    local got=$?
    if [ "$got" -ne "$want" ]; then
        fail "$what: exit $got, expected $want"
        sed 's/^/  stdout: /' out
        sed 's/^/  stderr: /' err
    fi
}

expect_in() {  # expect_in DESCRIPTION FILE TEXT
    grep -qF -- "$3" "$2" || { fail "$1: '$3' not in $2:"; sed 's/^/  /' "$2"; }
}

"$ctl" new board.mc >/dev/null && "$ctl" export board.mc board.json || { echo "FAIL: new"; exit 1; }

# ---- Only regular files ------------------------------------------------------
# A FIFO nobody writes would block an open for ever: every command refuses it
# at once (the timeout turns a hang into status 124).
mkfifo fifo.mc
while IFS='|' read -r want args; do
    # shellcheck disable=SC2086
    check "$args" "$want" timeout 10 "$ctl" $args
    expect_in "$args" err "not a regular file"
done <<'CASES'
1|show fifo.mc
1|events fifo.mc
1|set fifo.mc BOARD_ Name X
1|export fifo.mc
1|import fifo.mc new.mc
1|import board.json fifo.mc --force
1|new fifo.mc --force
2|diff board.mc fifo.mc
1|read fifo.mc --port /dev/null
1|write fifo.mc --port /dev/null
CASES
[ -p fifo.mc ] || fail "the FIFO was replaced"
check "a device" 1 "$ctl" show /dev/null
expect_in "a device" err "not a regular file"

# ---- Paths exactly as given ----------------------------------------------------
# A blank at either end is part of the name: the file read is the file saved.
cp board.mc victim.mc
cp board.mc " victim.mc "
check "set on a name with blanks" 0 "$ctl" set " victim.mc " BOARD_ Name Changed
cmp -s victim.mc board.mc || fail "set on ' victim.mc ' wrote victim.mc"
"$ctl" show " victim.mc " BOARD_ >out
expect_in "the file named with blanks" out "Name	Changed"
check "new with a blank" 0 "$ctl" new " fresh.mc"
[ -f " fresh.mc" ] && [ ! -e fresh.mc ] || fail "new ' fresh.mc' did not create ' fresh.mc'"
check "a name with blanks that does not exist" 1 "$ctl" show " board.mc"
expect_in "missing ' board.mc'" err "No such file or directory"

if [ "$fails" -ne 0 ]; then
    echo "$fails check(s) failed"
    exit 1
fi
echo "all checks passed"
