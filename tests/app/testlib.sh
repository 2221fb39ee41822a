# Sourced by the dalv54ctl shell tests. Each test runs in a fresh folder
# ($work, the current directory), counts its failed checks in $fails and
# ends with `finish MESSAGE`. A board simulator started with `start_sim`
# must end with status 0 when told to quit; anything else (a crash, a
# sanitizer report) is a failure shown with its standard error.
# shellcheck shell=bash

work="$(mktemp -d)"
cd "$work" || exit 1
fails=0
simpid=""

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
    if ! grep -qF -- "$3" "$2"; then
        fail "$1: '$3' not in $2:"
        sed 's/^/  /' "$2"
    fi
}

same_file() {  # same_file DESCRIPTION EXPECTED ACTUAL
    if ! cmp -s "$2" "$3"; then
        fail "$1:"
        diff "$2" "$3" | sed 's/^/  /'
    fi
}

hex() {  # hex FILE OFFSET COUNT: the bytes as lowercase hex, no blanks
    od -An -v -tx1 -j "$2" -N "$3" "$1" | tr -d ' \n'
}

# Starts SIM with ARGS, its standard input fed through descriptor 3, its
# output in sim.out and its standard error in sim.err.
start_sim() {  # start_sim SIM ARGS...
    mkfifo control
    "$@" <control >sim.out 2>sim.err &
    simpid=$!
    exec 3>control
}

# Waits until sim.out holds LINES lines (at most 5 s).
wait_sim_lines() {
    for _ in $(seq 100); do
        [ "$(wc -l <sim.out)" -ge "$1" ] && return 0
        sleep 0.05
    done
    return 1
}

# Tells the simulator to quit and checks how it ended.
stop_sim() {
    [ -n "$simpid" ] || return 0
    echo quit >&3
    exec 3>&-
    local status=0 waited=0
    while kill -0 "$simpid" 2>/dev/null && [ "$waited" -lt 200 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    if kill -0 "$simpid" 2>/dev/null; then
        kill -9 "$simpid" 2>/dev/null
        wait "$simpid" 2>/dev/null
        fail "the simulator did not end after quit"
        status=-1
    else
        wait "$simpid"
        status=$?
        [ "$status" -eq 0 ] || fail "the simulator ended with status $status"
    fi
    simpid=""
    if [ "$status" -ne 0 ]; then
        sed 's/^/  simulator stderr: /' sim.err
    fi
}

# Ends the test: stops the simulator, reports, exits.
finish() {  # finish MESSAGE
    stop_sim
    if [ "$fails" -ne 0 ]; then
        echo "$fails check(s) failed"
        exit 1
    fi
    echo "$1"
    exit 0
}

# An early exit still stops the simulator, reports it and removes $work.
on_exit() {
    local status=$?
    trap - EXIT
    stop_sim
    cd / && rm -rf "$work"
    [ "$fails" -ne 0 ] && [ "$status" -eq 0 ] && status=1
    exit "$status"
}
trap on_exit EXIT
