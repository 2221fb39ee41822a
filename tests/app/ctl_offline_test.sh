#!/usr/bin/env bash
# dalv54ctl's offline commands, run as an installer runs them.
set -u
ctl="$1"
. "$(dirname "$0")/testlib.sh"

check "help" 0 "$ctl" --help
expect_in "help" out "new FILE [--force]"
check "no command" 2 "$ctl"
check "unknown command" 2 "$ctl" frobnicate
check "new without file" 2 "$ctl" new

check "new" 0 "$ctl" new "board.mc"
[ "$(stat -c %s board.mc)" = 15940 ] || { echo "FAIL: new wrote $(stat -c %s board.mc) bytes"; fails=$((fails + 1)); }
check "new refuses an existing file" 1 "$ctl" new board.mc
expect_in "new refuses" err "already exists"
check "new --force" 0 "$ctl" new board.mc --force

check "show everything" 0 "$ctl" show board.mc
expect_in "first page" out "[BOARD_] BOARD "
expect_in "stored path" out "DBVer.	1.00"
expect_in "camera page" out "[IPCAMERA8_] IPCamera #8"
expect_in "last page" out "[ADEMCO_EVENTS_] CID/SIA EVENTS"
[ "$(grep -c '^\[' out)" = 28 ] || { echo "FAIL: show printed $(grep -c '^\[' out) pages"; fails=$((fails + 1)); }
[ "$(grep -c '^$' out)" = 27 ] || { echo "FAIL: pages not separated by single empty lines"; fails=$((fails + 1)); }
# The stored path is absolute; the board page shows Name and DBVer. only.
strings board.mc | grep -qF "$work/board.mc" || { echo "FAIL: NameFile is not the absolute path"; fails=$((fails + 1)); }

check "show one section" 0 "$ctl" show board.mc OUTPUT2_
printf '[OUTPUT2_] Output #2\nName\tOutput #2\nPolarity\tNORMAL\nActivable\tON\nPulse (Sec.)\t0\nPush/Notification (On State Change)\tOFF\n' > want
cmp -s out want || { echo "FAIL: show OUTPUT2_:"; diff want out; fails=$((fails + 1)); }
check "show unknown section" 2 "$ctl" show board.mc OUTPUT9_

check "set a name" 0 "$ctl" set board.mc IPCAMERA3_ Name "Front door"
check "set uses the rewritten labels" 0 "$ctl" set board.mc INPUT1_ "(Snapshot) Front door" ON
"$ctl" show board.mc INPUT1_ >out
expect_in "snapshot row" out "(Snapshot) Front door	ON"
check "set a port modulo 65536" 0 "$ctl" set board.mc ADEMCO1_ Port 70000
"$ctl" show board.mc ADEMCO1_ >out
expect_in "port" out "Port	4464"

# Two cameras of one name give two rows "(Snapshot) Same": set takes the
# first, as the editor's label lookup does, and reports that row.
cp board.mc same.mc
"$ctl" set same.mc IPCAMERA1_ Name Same >/dev/null && "$ctl" set same.mc IPCAMERA2_ Name Same >/dev/null
"$ctl" set same.mc INPUT2_ "(Snapshot) Same" ON >diag
expect_in "the first row is reported" diag "ACol : 1  ARow : 5"
"$ctl" show same.mc INPUT2_ >out
printf '(Snapshot) Same\tON\n(Snapshot) Same\tOFF\n' >want
grep -F "(Snapshot) Same" out | cmp -s - want || { echo "FAIL: set changed another camera's bit than the first:"; cat out; fails=$((fails + 1)); }

cp board.mc before.mc
check "integer refusal" 1 "$ctl" set board.mc OUTPUT1_ "Pulse (Sec.)" abc
expect_in "refusal text" err "'abc' is not a valid integer value"
cmp -s board.mc before.mc || { echo "FAIL: refused set changed the file"; fails=$((fails + 1)); }
check "unknown key" 1 "$ctl" set board.mc OUTPUT1_ Colour red
expect_in "unknown key names it" err "Colour"
cmp -s board.mc before.mc || { echo "FAIL: unknown key changed the file"; fails=$((fails + 1)); }

# A script's value is checked before it is stored: refused with exit 1 and
# the file untouched, where the commit would store a fallback.
while IFS='|' read -r section key value message; do
    value="$(printf '%b' "$value")"
    check "set $section $key '$value'" 1 "$ctl" set board.mc "$section" "$key" "$value"
    expect_in "set $section $key" err "$message"
    cmp -s board.mc before.mc || { echo "FAIL: refused set $section $key changed the file"; fails=$((fails + 1)); }
done 4<<'CASES'
SYSTEM_|Time Zone|ECT|'ECT' is not in the list: 'MIT Midway Islands (UTC-11:00)',
OUTPUT2_|Polarity|normally|'normally' is not in the list: 'NORMAL', 'REVERSED'
BOARD_|DBVer.|9.9|the row cannot be edited
BOARD_|Name|A name much longer than thirty-two characters|is longer than the 32 characters the row takes
BOARD_|Name|\u0141\u00f3d\u017a|holds a character the board cannot store
BOARD_|Name|Tab\there|'Tab\there' holds a control character
BOARD_|Name|\x1b[31mred|'\x1b[31mred' holds a control character
CASES
# An entry in another case is stored in its own spelling.
check "set a pick-list entry in lower case" 0 "$ctl" set board.mc OUTPUT2_ Polarity reversed
"$ctl" show board.mc OUTPUT2_ >out
expect_in "entry in its own spelling" out "Polarity	REVERSED"
check "set a zone by its name" 0 "$ctl" set board.mc SYSTEM_ "Time Zone" "ect european central, rome (utc+1:00)"
"$ctl" show board.mc SYSTEM_ >out
expect_in "zone" out "Time Zone	ECT European Central, Rome (UTC+1:00)"

# show keeps one row per line: control characters from the file (a zone name
# with a TAB, a name written elsewhere with an ESC) are printed escaped, and
# the escaped zone name is taken back by set.
cp board.mc escaped.mc
check "set a zone as show prints it" 0 "$ctl" set escaped.mc SYSTEM_ "Time Zone" 'PRT Puerto Rico and US Virgin Islands\t(UTC-4:00)'
python3 -c 'import sys; f = open(sys.argv[1], "r+b"); f.seek(1); f.write(bytes([6]) + b"\x1b[2Jab")' escaped.mc
check "show of control characters" 0 "$ctl" show escaped.mc
expect_in "escaped TAB" out 'Time Zone	PRT Puerto Rico and US Virgin Islands\t(UTC-4:00)'
expect_in "escaped ESC" out 'Name	\x1b[2Jab'
if LC_ALL=C grep -q $'\x1b' out || [ "$(awk -F'\t' 'NF > 2' out | wc -l)" != 0 ]; then
    echo "FAIL: show printed a raw control character"
    fails=$((fails + 1))
fi

# The commit's diagnostic lines go to standard output when it is a file.
"$ctl" set board.mc OUTPUT1_ "Pulse (Sec.)" 5 >diag
expect_in "diagnostics" diag "KeyName : Pulse (Sec.)  KeyName : 5"

# A password is stored but never echoed in the diagnostic lines.
"$ctl" set board.mc NETWORK_ PASSWORD "s3cret-login" >diag
"$ctl" set board.mc IPCAMERA2_ Password "s3cret-camera" >>diag
expect_in "masked password" diag "KeyName : PASSWORD  KeyName : ********"
expect_in "masked camera password" diag "KeyName : Password  KeyName : ********"
if grep -q "s3cret" diag; then
    echo "FAIL: set echoed a password"
    fails=$((fails + 1))
fi
"$ctl" show board.mc NETWORK_ >out
expect_in "the password is stored" out "PASSWORD	s3cret-login"

# Refused files.
head -c 15939 board.mc >short.mc
check "short file" 1 "$ctl" show short.mc
expect_in "old database" err "Old DataBase"
check "missing file" 1 "$ctl" show missing.mc
expect_in "system message" err "No such file or directory"

# set saves through a relative path and records the absolute one.
mkdir sub
check "set in a sub-folder" 0 "$ctl" set "sub/../board.mc" BOARD_ Name Garage
strings board.mc | grep -qF "$work/board.mc" || { echo "FAIL: NameFile after set"; fails=$((fails + 1)); }

# --verify goes with write only, --fast with read and write: anything else
# is a usage error, before any port is opened.
while IFS='|' read -r what expected args <&4; do
    # shellcheck disable=SC2086
    check "$what" 2 "$ctl" $args
    expect_in "$what" err "$expected"
done 4<<'CASES'
read --verify|--verify is for write|read board.mc --port /dev/null --verify
restart --verify|--verify is for write|restart --port /dev/null --yes --verify
resync --fast|--fast is for read and write|resync --port /dev/null --fast
CASES

finish "all dalv54ctl checks passed"
