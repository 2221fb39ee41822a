#!/usr/bin/env bash
# dalv54ctl diff, export and import, run as an installer runs them.
set -u
ctl="$1"
. "$(dirname "$0")/testlib.sh"

check "help" 0 "$ctl" --help
expect_in "help lists diff" out "diff A B"
expect_in "help lists export" out "export FILE [OUT]"
expect_in "help lists import" out "import JSON FILE [--force]"
expect_in "help gives diff's exit status" out "'diff' exits 0 when A and B show the same rows, 1 when they differ"

"$ctl" new a.mc && "$ctl" new b.mc || { echo "FAIL: new"; exit 1; }
{
    "$ctl" set b.mc IPCAMERA3_ Name "Front door"
    "$ctl" set b.mc SYSTEM_ "Time Zone" "ECT European Central, Rome (UTC+1:00)"
    "$ctl" set b.mc OUTPUT2_ "Pulse (Sec.)" 30
} >/dev/null || { echo "FAIL: set"; exit 1; }

# ---- diff ------------------------------------------------------------------
# The renamed camera is one row: the input pages that name it in a label
# show the same values.
check "diff of different files" 1 "$ctl" diff a.mc b.mc
printf '%s\t%s\t%s\t%s\n' \
    SYSTEM_ "Time Zone" "GMT Greenwich Mean (UTC+0)" "ECT European Central, Rome (UTC+1:00)" \
    OUTPUT2_ "Pulse (Sec.)" 0 30 \
    IPCAMERA3_ Name "IPCamera #3" "Front door" >want
same_file "diff lines" want out
[ -s err ] && { echo "FAIL: diff wrote to stderr"; fails=$((fails + 1)); }

check "diff of a file with itself" 0 "$ctl" diff b.mc b.mc
[ -s out ] && { echo "FAIL: diff of equal files printed rows"; fails=$((fails + 1)); }
# Another path in NameFile is not a difference: no row shows it.
cp b.mc copy.mc
check "set in the copy" 0 "$ctl" set copy.mc OUTPUT2_ "Pulse (Sec.)" 30
cmp -s b.mc copy.mc && fail "the copy's stored path is the original's"
check "diff ignores the stored path" 0 "$ctl" diff b.mc copy.mc

check "diff of a missing file" 2 "$ctl" diff a.mc missing.mc
expect_in "missing file named" err 'Cannot open file "missing.mc": No such file or directory'
head -c 100 a.mc >short.mc
check "diff of a refused file" 2 "$ctl" diff short.mc a.mc
expect_in "refused file" err "Old DataBase"
check "diff with one file" 2 "$ctl" diff a.mc

# ---- export and import -------------------------------------------------------
check "export to standard output" 0 "$ctl" export b.mc
mv out b-stdout.json
check "export to a file" 0 "$ctl" export b.mc b.json
same_file "both exports" b-stdout.json b.json
expect_in "format" b.json '"format": "dalv54-configuration"'
expect_in "a row" b.json '"Pulse (Sec.)": "30"'
check "export of a refused file" 1 "$ctl" export short.mc
expect_in "export refusal" err "Old DataBase"

# Imported elsewhere, the file is the original byte for byte, stored path
# included.
mkdir sub
check "import" 0 "$ctl" import b.json sub/b.mc
same_file "round trip" b.mc sub/b.mc
check "import refuses an existing file" 1 "$ctl" import b.json sub/b.mc
expect_in "refusal names the file" err "'sub/b.mc' already exists; use --force to replace it"
check "export of the factory file" 0 "$ctl" export a.mc a.json
check "import --force from standard input" 0 sh -c '"$0" import - sub/b.mc --force <a.json' "$ctl"
same_file "stdin import" a.mc sub/b.mc

# An edited value goes through the editor's commit: a pulse is 16 bits.
sed 's/"Pulse (Sec.)": "30"/"Pulse (Sec.)": "70000"/' b.json >edited.json
check "import of an edited value" 0 "$ctl" import edited.json edited.mc
"$ctl" show edited.mc OUTPUT2_ >out
expect_in "pulse modulo 65536" out "Pulse (Sec.)	4464"
"$ctl" diff b.mc edited.mc >out
printf 'OUTPUT2_\tPulse (Sec.)\t30\t4464\n' >want
same_file "only the edited row differs" want out

sed 's/"Pulse (Sec.)": "30"/"Pulse (Sec.)": "abc"/' b.json >bad.json
check "import of a bad integer" 1 "$ctl" import bad.json bad.mc
expect_in "refusal names section and key" err "OUTPUT2_ \"Pulse (Sec.)\": 'abc' is not a valid integer value"
[ -e bad.mc ] && { echo "FAIL: a refused import wrote the file"; fails=$((fails + 1)); }
check "import of a missing file" 1 "$ctl" import missing.json x.mc
expect_in "missing JSON named" err 'Cannot open file "missing.json"'
check "import without FILE" 2 "$ctl" import b.json
check "import with an unknown option" 2 "$ctl" import b.json x.mc --frob

finish "all checks passed"
