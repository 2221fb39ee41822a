#!/usr/bin/env bash
# dalv54-setup where no window can be shown: --help, --version and usage
# errors are answered without a display; a start says in one line that there
# is none and names xvfb-run, with exit status 1, not a crash.
set -u
setup="$1"
version="$2"
. "$(dirname "$0")/testlib.sh"

# No display of any kind, and no platform chosen: Qt would pick X11.
nodisplay() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"
}

check "help" 0 nodisplay "$setup" --help
expect_in "help" out "Usage: $setup [options] [file]"
expect_in "help" out "A configuration to open, as the Open command would."
check "version" 0 nodisplay "$setup" --version
[ "$(cat out)" = "dalv54-setup $version" ] || fail "version printed '$(cat out)'"
check "two files" 2 nodisplay "$setup" a.mc b.mc
expect_in "two files" err "only one file can be opened from the command line"

one_line_naming_xvfb_run() {  # DESCRIPTION
    [ "$(wc -l <err)" = 1 ] || fail "$1: not one line"
    expect_in "$1" err "xvfb-run"
    [ ! -s out ] || fail "$1: printed on standard output: $(cat out)"
}
check "start" 1 nodisplay "$setup"
one_line_naming_xvfb_run "start"
expect_in "start" err "no display"
check "start with a file" 1 nodisplay "$setup" shop.mc
one_line_naming_xvfb_run "start with a file"

# A display that is named but not there: Qt's own messages say which, and
# the last line is the program's.
display=":$((4000 + RANDOM % 1000))"
while [ -e "/tmp/.X11-unix/X${display#:}" ]; do display=":$((4000 + RANDOM % 1000))"; done
check "unreachable display" 1 env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display" "$setup"
expect_in "unreachable display" err "$display"
tail -n 1 err | grep -qF "xvfb-run" || fail "unreachable display: the last line does not name xvfb-run"

# Qt's own options are still taken: read after the window system is up.
check "help with a platform option" 0 nodisplay "$setup" -platform offscreen --help
expect_in "help with a platform option" out "Usage: $setup [options] [file]"
# With a platform the window starts and keeps running.
check "start on the offscreen platform" 124 env QT_QPA_PLATFORM=offscreen timeout 2 "$setup"

finish "dalv54-setup without a display: fine"
