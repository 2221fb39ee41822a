#!/usr/bin/env bash
# dalv54ctl events: the event log stored in a .mc file, as a table and as CSV.
set -u
ctl="$1"
. "$(dirname "$0")/testlib.sh"

"$ctl" new board.mc || { echo "FAIL: new"; exit 1; }

# Stores entries straight into the file image: the event log follows the
# record's first 3649 bytes and its Field byte; each entry is 12 bytes
# (type, object, datetime i32, object number, index, value; little-endian).
python3 - board.mc <<'PY'
import struct, sys
entries = [  # (entry, type, object, datetime, number, value)
    (12, 2, 2, 1700000000, 3, 0),
    (1, 1, 2, 946684800, 1, 7),
    (1023, 200, 77, 5, 65535, 1),
]
with open(sys.argv[1], "r+b") as f:
    for entry, t, o, dt, num, value in entries:
        f.seek(3649 + 1 + 12 * entry)
        f.write(struct.pack("<BBiHHH", t, o, dt, num, entry, value))
PY

printf 'Entry\tTime\tType\tObject\tNumber\tValue\n1\t2000-01-01 00:00:00\tINPUT_OPEN\tZONE\t1\t7\n12\t2023-11-14 22:13:20\tINPUT_CLOSE\tZONE\t3\t0\n1023\t5\t200\t77\t65535\t1\n' >want.tsv
printf 'Entry,Time,Type,Object,Number,Value\r\n1,2000-01-01 00:00:00,INPUT_OPEN,ZONE,1,7\r\n12,2023-11-14 22:13:20,INPUT_CLOSE,ZONE,3,0\r\n1023,5,200,77,65535,1\r\n' >want.csv
printf 'Entry\tTime\tType\tObject\tNumber\tValue\n' >want-empty.tsv

while IFS='|' read -r what want args; do
    # shellcheck disable=SC2086
    "$ctl" events $args >out 2>err
    got=$?
    if [ "$got" -ne "$want" ]; then
        fail "$what: exit $got, expected $want"
        sed 's/^/  stderr: /' err
    fi
done <<'CASES'
table|0|board.mc
csv|0|board.mc --csv
csv option first|0|--csv board.mc
no file|2|
two files|2|board.mc board.mc
unknown option|2|board.mc --json
missing file|1|missing.mc
CASES

"$ctl" events board.mc >out.tsv && cmp -s out.tsv want.tsv || { fail "table differs:"; diff want.tsv out.tsv; }
"$ctl" events board.mc --csv >out.csv && cmp -s out.csv want.csv || { fail "csv differs:"; diff want.csv out.csv; }
"$ctl" new empty.mc && "$ctl" events empty.mc >out-empty.tsv && cmp -s out-empty.tsv want-empty.tsv ||
    fail "a file without entries lists only the header"
"$ctl" --help | grep -qF "events FILE [--csv]" || fail "help does not list events"

finish "all passed"
