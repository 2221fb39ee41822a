#!/usr/bin/env bash
# dalv54ctl and the files it is given: what it refuses, what it replaces, and
# what it leaves alone.
set -u
ctl="$1"
. "$(dirname "$0")/testlib.sh"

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
1|export board.mc fifo.mc --force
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

# ---- export never destroys a file -----------------------------------------------
cp board.mc a.mc
echo "keep me" >existing.json
check "export over an existing file" 1 "$ctl" export a.mc existing.json
expect_in "existing OUT" err "'existing.json' already exists; use --force to replace it"
[ "$(cat existing.json)" = "keep me" ] || fail "export replaced existing.json without --force"
check "export --force" 0 "$ctl" export a.mc existing.json --force
cmp -s existing.json board.json || fail "export --force did not write the JSON"
# The input file itself, however it is spelled, even with --force.
ln -s a.mc link.mc
mkdir -p d
for out in a.mc ./a.mc d/../a.mc link.mc "$work/a.mc"; do
    check "export onto its input as $out" 1 "$ctl" export a.mc "$out" --force
    expect_in "export onto $out" err "is the configuration being exported"
done
cmp -s a.mc board.mc || fail "export turned its input into JSON"
# A write that fails leaves the old OUT whole and no temporary file.
cp board.json whole.json
check "export beyond the file size limit" 1 bash -c 'ulimit -f 8 && exec "$0" export a.mc whole.json --force' "$ctl"
cmp -s whole.json board.json || fail "a failed export cut whole.json short"
[ -z "$(find . -name 'whole.json.??????')" ] || fail "a failed export left its temporary file"

# ---- Concurrent changes are not lost -----------------------------------------
# Two sets on different rows at once: both edits land, every time.
lost=0
for run in $(seq 1 20); do
    cp board.mc both.mc
    "$ctl" set both.mc OUTPUT1_ Name "First $run" >/dev/null 2>&1 &
    "$ctl" set both.mc OUTPUT2_ Name "Second $run" >/dev/null 2>&1 &
    wait
    "$ctl" show both.mc >out
    grep -qF "[OUTPUT1_] First $run" out && grep -qF "[OUTPUT2_] Second $run" out || lost=$((lost + 1))
done
[ "$lost" = 0 ] || fail "concurrent sets lost an edit in $lost of 20 runs"

# A set waits for another program that holds the lock while changing the
# file, then changes what that program left.
cp board.mc held.mc
cp board.mc renamed.mc && "$ctl" set renamed.mc BOARD_ Name Renamed >/dev/null
flock held.mc sh -c 'sleep 0.5; cat renamed.mc >held.mc' &
sleep 0.1
check "set after another program's change" 0 "$ctl" set held.mc OUTPUT1_ Name Waited
wait
"$ctl" show held.mc >out
expect_in "the other program's change" out "[BOARD_] Renamed"
expect_in "set's own change" out "[OUTPUT1_] Waited"

# ---- A save honours the file it replaces -------------------------------------
mode_owner() { stat -c '%a %u:%g' "$1"; }
no_temp_files() {  # no_temp_files DESCRIPTION DIR
    local left
    left="$(find "$2" -name '*.mc.??????')"
    [ -z "$left" ] || fail "$1: temporary file left: $left"
}

# New files are the owner's alone: a configuration holds the board's login.
umask 022
"$ctl" new private.mc && "$ctl" import board.json imported.mc || fail "new, import"
for f in private.mc imported.mc; do
    [ "$(stat -c %a "$f")" = 600 ] || fail "$f was created with mode $(stat -c %a "$f"), expected 600"
done

# The replaced file's permissions stay.
cp board.mc shared.mc && chmod 0664 shared.mc
check "set on a 0664 file" 0 "$ctl" set shared.mc BOARD_ Name Kept
[ "$(stat -c %a shared.mc)" = 664 ] || fail "set changed mode 664 to $(stat -c %a shared.mc)"

# A file the user could not write is not replaced, although the folder is
# writable. Root writes anything, so as root the check runs as nobody.
as_user=()
if [ "$(id -u)" = 0 ]; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chmod 0755 "$work"
fi
mkdir open && chmod 0777 open
cp board.mc open/locked.mc && chmod 0444 open/locked.mc
[ "$(id -u)" = 0 ] && chown 65534:65534 open/locked.mc
cp open/locked.mc before.mc
check "set on a read-only file" 1 "${as_user[@]}" "$ctl" set open/locked.mc BOARD_ Name X
expect_in "read-only file" err "Permission denied"
cmp -s open/locked.mc before.mc || fail "a read-only file was replaced"
check "import over a read-only file" 1 "${as_user[@]}" "$ctl" import board.json open/locked.mc --force
expect_in "import over a read-only file" err "Permission denied"
no_temp_files "refused saves" open

# Root gives the new file back to the old one's owner and group.
if [ "$(id -u)" = 0 ]; then
    cp board.mc theirs.mc && chown 65534:65534 theirs.mc && chmod 0640 theirs.mc
    check "set on another user's file" 0 "$ctl" set theirs.mc BOARD_ Name Root
    [ "$(mode_owner theirs.mc)" = "640 65534:65534" ] || fail "theirs.mc became $(mode_owner theirs.mc)"
fi

# Passing the file size limit ends the save, not the program: the old file
# stays whole and no temporary file is left.
cp board.mc big.mc
check "save beyond the file size limit" 1 bash -c 'ulimit -f 8 && exec "$0" set big.mc BOARD_ Name Big' "$ctl"
expect_in "file size limit" err "File too large"
cmp -s big.mc board.mc || fail "a failed save changed big.mc"
no_temp_files "a save beyond the size limit" .

# ---- Output that cannot be written is an error --------------------------------
"$ctl" new other.mc >/dev/null && "$ctl" set other.mc BOARD_ Name Other >/dev/null
while IFS='|' read -r want args; do
    # shellcheck disable=SC2086
    "$ctl" $args >/dev/full 2>err
    got=$?
    [ "$got" = "$want" ] || fail "$args >/dev/full: exit $got, expected $want"
    expect_in "$args >/dev/full" err "cannot write the standard output"
done <<'CASES'
1|show board.mc
1|show board.mc BOARD_
1|events board.mc
1|events board.mc --csv
1|export board.mc
2|diff board.mc other.mc
1|--help
CASES

finish "all dalv54ctl file checks passed"
