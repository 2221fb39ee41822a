#!/usr/bin/env bash
# bash completion of dalv54ctl (packaging/dalv54ctl.bash-completion), run
# through bash-completion as an interactive shell runs it, against real
# files: each case is the words typed so far and what the last one completes
# to.
set -u
ctl="$1"
completion="$2"
. "$(dirname "$0")/testlib.sh"

bash_completion=/usr/share/bash-completion/bash_completion
if [ ! -f "$bash_completion" ]; then
    echo "bash-completion is not installed"
    [ -n "${CI:-}" ] && exit 1
    exit 77
fi

mkdir sub
"$ctl" new board.mc >/dev/null
"$ctl" new "my board.mc" >/dev/null
"$ctl" set board.mc IPCAMERA3_ Name "Front door" >/dev/null
touch notes.txt shop.json

# The completions of the last of WORDS, one a line, sorted.
completions() {  # completions WORD...
    PATH="$(dirname "$ctl"):$PATH" bash -c '
        . "$1"
        . "$2"
        shift 2
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        COMP_LINE="$*"
        COMP_POINT=${#COMP_LINE}
        _dalv54ctl dalv54ctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$bash_completion" "$completion" dalv54ctl "$@"
}

expect() {  # expect "WORD..." "COMPLETION|COMPLETION|..."
    local words got want
    read -ra words <<<"$1"
    [[ $1 == *" " ]] && words+=("")
    got="$(completions "${words[@]}" | paste -sd'|')"
    want="$2"
    [ "$got" = "$want" ] || fail "'dalv54ctl $1': got '$got', expected '$want'"
}
# Words holding blanks or quotes are given one by one.
expect_words() {  # expect_words COMPLETIONS WORD...
    local want="$1" got
    shift
    got="$(completions "$@" | paste -sd'|')"
    [ "$got" = "$want" ] || fail "'dalv54ctl $*': got '$got', expected '$want'"
}

# Commands and options.
expect "sh" "show"
expect "re" "read|restart|resync"
expect "--v" "--version"
expect "new --f" "--force"
expect "events board.mc --" "--csv"
expect "restart --port /dev/ttyUSB0 --y" "--yes"
expect "read board.mc --c" "--cafile|--cloud"
expect "read board.mc --cloud --pass" "--password|--password-file"
expect "write board.mc --port /dev/ttyUSB0 --f" "--fast"
expect "write board.mc --v" "--verify"
expect "read board.mc --v" ""
expect "set board.mc --" ""

# Files: .mc files and folders for configurations, .json (and -) for import.
expect "show " "board.mc|my board.mc|sub"
expect "diff board.mc " "board.mc|my board.mc|sub"
expect "import " "-|shop.json|sub"
expect "import shop.json " "board.mc|my board.mc|sub"
expect "export board.mc " "shop.json|sub"
expect "read --port /dev/ttyUSB0 b" "board.mc"
expect "read board.mc --cloud --password-file " "board.mc|my board.mc|notes.txt|shop.json|sub"
expect "write --cloud --password-file notes.txt b" "board.mc"

# Section tags, after the file or an option's value in between.
expect "show board.mc OUTPUT" "OUTPUT1_|OUTPUT2_|OUTPUT3_|OUTPUT4_"
expect "set board.mc ADEMCO" "ADEMCO1_|ADEMCO2_|ADEMCO_EVENTS_"
expect "read board.mc --port /dev/ttyUSB0 --section IPCAMERA" \
    "IPCAMERA1_|IPCAMERA2_|IPCAMERA3_|IPCAMERA4_|IPCAMERA5_|IPCAMERA6_|IPCAMERA7_|IPCAMERA8_"
expect "show board.mc OUTPUT2_ " ""

# The keys of a section as show prints them, escaped for the shell unless
# the word opens a quote; a renamed camera's label is this file's.
expect "set board.mc OUTPUT2_ P" 'Polarity|Pulse\ \(Sec.\)|Push/Notification\ \(On\ State\ Change\)'
expect_words 'Pulse (Sec.)' set board.mc OUTPUT2_ '"Pul'
expect_words "Pulse (Sec.)" set board.mc OUTPUT2_ "'Pul"
expect_words '\(Snapshot\)\ Front\ door' set board.mc INPUT1_ '\(Snapshot\)\ F'
expect_words "Polarity" set 'my\ board.mc' OUTPUT2_ Po
expect_words "Polarity" set '"my board.mc"' OUTPUT2_ Po
expect "set board.mc OUTPUT2_ Polarity " ""
expect "set missing.mc OUTPUT2_ P" ""

finish "dalv54ctl completion: fine"
