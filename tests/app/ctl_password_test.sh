#!/usr/bin/env bash
# Where dalv54ctl takes the cloud password from, against the simulator's
# relay, whose login wants a password the configuration does not store: a
# password file, the environment, the command line (with a warning) and the
# terminal without echo. The password reaches the relay (the login succeeds,
# a wrong one is refused) and never shows on standard output or error.
# ctl_password_test.sh CTL SIM
set -u -o pipefail
ctl="$1"
sim="$2"
. "$(dirname "$0")/testlib.sh"
uid=0123456789ABCDEF0123456789ABCDEF
secret='Pw-7f3qZk9'

"$ctl" new board.mc >/dev/null || { fail "the board file"; exit 1; }
start_sim "$sim" --file board.mc --cloud 0 --uid "$uid" --cert-out relay.pem \
    --cloud-user administrator --cloud-password "$secret"
wait_sim_lines 2
port="$(sed -n 2p sim.out | sed 's/.*://')"
[ -n "$port" ] || { fail "the relay printed no port"; exit 1; }
# resync without FILE: the factory login (administrator, another password),
# and exit 0 once the relay accepted it.
link=(resync --cloud --host localhost --tls-port "$port" --uid "$uid" --cafile relay.pem)

printf '%s\r\n' "$secret" >right.pw
printf 'wrong\n%s\n' "$secret" >wrong.pw
: >empty.pw
printf '%033d\n' 0 >long.pw

# DESCRIPTION | DALV54_PASSWORD (- unset) | OPTIONS (@ is the password) |
# standard input | exit status | text on standard error
while IFS='|' read -r what env options input want text <&4; do
    read -ra opts <<<"${options//@/$secret}"
    if [ "$env" = - ]; then
        check "$what" "$want" env -u DALV54_PASSWORD "$ctl" "${link[@]}" "${opts[@]}" <"$input"
    else
        check "$what" "$want" env DALV54_PASSWORD="${env//@/$secret}" "$ctl" "${link[@]}" "${opts[@]}" <"$input"
    fi
    [ -z "$text" ] || expect_in "$what" err "$text"
    if grep -qF -- "$secret" out err; then
        fail "$what: the password was printed"
        grep -HF -- "$secret" out err | sed 's/^/  /'
    fi
done 4<<'CASES'
the password file (CR LF)|-|--password-file right.pw|/dev/null|0|
the environment|@||/dev/null|0|
the password file on standard input|-|--password-file -|right.pw|0|
the command line, with a warning|-|--password @|/dev/null|0|can be read by other users
the password file before the environment|wrong|--password-file right.pw|/dev/null|0|
a wrong password from the environment|wrong||/dev/null|1|refused the connection
a wrong password file|-|--password-file wrong.pw|/dev/null|1|refused the connection
the stored password is not another user's|-|--user someone|/dev/null|1|needs a user name and a password
no password file|-|--password-file missing.pw|/dev/null|2|cannot read the password file 'missing.pw'
an empty password file|-|--password-file empty.pw|/dev/null|2|the password file 'empty.pw' holds no password
a password file too long|-|--password-file long.pw|/dev/null|2|is longer than 32 characters
a password twice|-|--password-file right.pw --password @|/dev/null|2|give the password once
an unknown option holding the password|-|--password=@|/dev/null|2|unknown option '--password=...'
CASES

# The prompt, on a terminal of its own (script): a configuration that stores
# no password. KEYS are typed once the prompt shows; the terminal then shows
# the exit status and whether echo is back on.
{ "$ctl" new nopw.mc && "$ctl" set nopw.mc NETWORK_ PASSWORD ""; } >/dev/null || fail "the file without password"
if command -v script >/dev/null; then
    while IFS='|' read -r what keys want <&4; do
        command=$(printf '%q ' env -u DALV54_PASSWORD "$ctl" "${link[@]}" nopw.mc)
        coproc TTY { SHELL=/bin/bash timeout 60 script -qfec "trap : INT; $command; echo \"status \$?\"; stty -a" /dev/null; }
        pid=$TTY_PID
        exec {from}<&"${TTY[0]}" {to}>&"${TTY[1]}"
        if IFS= read -r -t 20 -d ':' shown <&"$from" && [[ $shown == *"Cloud password for administrator" ]]; then
            printf '%b' "${keys//@/$secret}" >&"$to"
        else
            fail "$what: no prompt: $shown"
        fi
        timeout 30 cat <&"$from" >tty.out
        exec {from}<&- {to}>&-
        wait "$pid"
        expect_in "$what" tty.out "$want"
        echo=$(tr -s ' \r\n' '\n' <tty.out | grep -xE -- '-?echo')
        [ "$echo" = echo ] || fail "$what: the terminal's echo afterwards: '$echo'"
        if grep -qF -- "$secret" tty.out; then fail "$what: the password was echoed"; fi
    done 4<<'CASES'
typed and Enter|@\r|status 0
Ctrl+C|\003|status 130
Ctrl+D|\004|no password was typed
Enter alone|\r|no password was typed
CASES
fi

finish "dalv54ctl password sources: fine"
