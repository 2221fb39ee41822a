#!/usr/bin/env bash
# Checks the two Debian packages that scripts/package built:
#   tests/packaging/check_deb.sh build/package/dalv54-setup_VERSION_ARCH.deb \
#                                build/package/dalv54-sim_VERSION_ARCH.deb
# Their control fields and files, lintian on both, that apt can install them
# here, the user guide, the menu entry, the AppStream metadata, the .mc file
# type as a file manager resolves it, and, unpacked into a throw-away root,
# that the programs run with the system's Qt, that bash completes dalv54ctl
# from the installed completion, and that opening a configuration the way a
# double-click does starts dalv54-setup on it under Xvfb.
set -euo pipefail

# Under Xvfb: the program starts on the X11 platform; the menu entry starts
# a window whose class is the entry's StartupWMClass and that carries the
# icon; and opening old.mc as a double-click does (gio open, through the
# entry's Exec line) starts dalv54-setup on it, which refuses it over its
# window. Each started program is ended by the process id of its window.
run_under_x() {
    local want_version="$1" class="$2" exec_line="$3" old="$4"
    windows() { xwininfo -root -tree | grep -F "(\"dalv54-setup\" \"$class\")" || true; }
    wait_for() { # a window whose line holds the text $1; prints its id
        local i id
        for i in $(seq 300); do # up to 30 s
            id="$(windows | awk -v s="$1" 'index($0, s) { print $1; exit }')"
            [ -n "$id" ] && echo "$id" && return 0
            sleep 0.1
        done
        echo "no window with $1; windows: $(xwininfo -root -tree)" >&2
        return 1
    }
    end_program() { # the program that owns window $1
        local pid
        pid="$(xprop -id "$1" _NET_WM_PID | awk '{print $3}')"
        kill "$pid"
        while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
    }

    # xvfb-run may hand over before the server takes connections.
    local i
    for i in $(seq 100); do
        xdpyinfo >/dev/null 2>&1 && break
        sleep 0.1
    done
    [ "$(dalv54-setup --version)" = "dalv54-setup $want_version" ]

    ${exec_line//%f/} &
    local main
    main="$(wait_for '"[DALV 5/4 SETUP]')"
    local icon
    icon="$(xprop -id "$main" _NET_WM_ICON)"
    grep -q "Icon (32 x 32)" <<<"$icon" || {
        echo "the window has no icon: $icon" >&2
        return 1
    }
    end_program "$main"

    gio open "$old"
    main="$(wait_for '"MESSAGE"')"
    end_program "$main"
}
if [ "${1:-}" = --under-x ]; then
    shift
    run_under_x "$@"
    exit
fi

deb="$(realpath "$1")"
sim_deb="$(realpath "$2")"
src="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8

fail() {
    echo "check_deb: $*" >&2
    exit 1
}

version="$(sed -n 's/^project(dalv54-setup VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")"
app_id="$(sed -n 's/^set(DALV_APP_ID "\(.*\)")$/\1/p' "$src/CMakeLists.txt")"
[ -n "$version" ] && [ -n "$app_id" ] || fail "no version or application id in CMakeLists.txt"
# The packages' version: the project's, with the Debian revision of the
# changelog's first entry.
deb_version="$(dpkg-parsechangelog -l "$src/packaging/changelog" -S Version)"
[ "${deb_version%-*}" = "$version" ] || fail "packaging/changelog is for $deb_version, the project is $version"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
sim_field() { dpkg-deb -f "$sim_deb" "$1"; }
[ "$(field Package)" = dalv54-setup ] || fail "Package is '$(field Package)'"
[ "$(sim_field Package)" = dalv54-sim ] || fail "the simulator's Package is '$(sim_field Package)'"
for v in "$(field Version)" "$(sim_field Version)"; do
    [ "$v" = "$deb_version" ] || fail "Version is '$v', packaging/changelog's is $deb_version"
done
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
depends="$(field Depends)"
names="$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")"
for lib in libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libqt6svg6 libssl3 libstdc++6; do
    grep -qxF "$lib" <<<"$names" || fail "Depends lacks $lib: $depends"
done
echo "Depends: $depends"
sim_depends="$(sim_field Depends)"
! grep -q qt <<<"$sim_depends" || fail "the simulator depends on Qt: $sim_depends"

# Files: the two programs, the desktop files, manual pages, completion and
# the package's documents; the simulator only in its own package.
files="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for f in usr/bin/dalv54-setup usr/bin/dalv54ctl "usr/share/applications/$app_id.desktop" \
    "usr/share/icons/hicolor/scalable/apps/$app_id.svg" "usr/share/mime/packages/$app_id.xml" \
    "usr/share/metainfo/$app_id.metainfo.xml" usr/share/bash-completion/completions/dalv54ctl \
    usr/share/man/man1/dalv54-setup.1.gz usr/share/man/man1/dalv54ctl.1.gz \
    usr/share/doc/dalv54-setup/copyright usr/share/doc/dalv54-setup/changelog.Debian.gz \
    usr/share/doc/dalv54-setup/user-guide.html usr/share/doc-base/dalv54-setup; do
    grep -qxF "./$f" <<<"$files" || fail "the package lacks /$f"
done
! grep -q dalv54-sim <<<"$files" || fail "the package holds the simulator"
sim_files="$(dpkg-deb -c "$sim_deb" | awk '{print $6}')"
for f in usr/bin/dalv54-sim usr/share/man/man1/dalv54-sim.1.gz \
    usr/share/doc/dalv54-sim/copyright usr/share/doc/dalv54-sim/changelog.Debian.gz; do
    grep -qxF "./$f" <<<"$sim_files" || fail "the simulator's package lacks /$f"
done

# lintian: no error in either package; what it warns about is shown.
lintian --fail-on error "$deb" "$sim_deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian: $(cat "$work/lintian.log")"
grep -v "running with root privileges" "$work/lintian.log" | sed 's/^/lintian: /' || true

# apt can install them on a system with nothing installed yet: every
# dependency, and theirs, comes from the archives apt knows (Debian 12's).
apt-get install --simulate --no-install-recommends -o Dir::State::status=/dev/null "$deb" "$sim_deb" \
    >"$work/apt.log" 2>&1 || fail "apt cannot install the packages (apt-get update?): $(cat "$work/apt.log")"
for p in dalv54-setup dalv54-sim; do
    grep -q "^Inst $p " "$work/apt.log" || fail "apt would not install $p: $(cat "$work/apt.log")"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
dpkg-deb -x "$sim_deb" "$root"
for p in dalv54-setup dalv54ctl dalv54-sim; do
    dynamic="$(readelf -d "$root/usr/bin/$p")"
    ! grep -Eq 'RPATH|RUNPATH' <<<"$dynamic" || fail "$p carries a library path"
done

# The user guide, which Help > User Guide opens: the README's user part (it
# holds that part's first heading), with every picture it shows.
guide_dir="$root/usr/share/doc/dalv54-setup"
first_heading="$(sed -n '/^<!-- user guide -->$/,/^<!-- end of the user guide -->$/ s/^## //p' "$src/README.md" | head -n 1)"
[ -n "$first_heading" ] || fail "README.md has no heading in its user part"
grep -qF "<h2>$first_heading</h2>" "$guide_dir/user-guide.html" ||
    fail "the user guide lacks the README's heading '$first_heading'"
pictures="$(grep -o '<img src="[^"]*"' "$guide_dir/user-guide.html" | sed 's/^<img src="//; s/"$//')"
[ -n "$pictures" ] || fail "the user guide shows no picture"
for p in $pictures; do
    [ -f "$guide_dir/$p" ] || fail "the user guide shows $p, which the package lacks"
done

# The programs run from the unpacked tree with the system's Qt; dalv54-setup
# answers --version without a display.
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/dalv54-setup" --version)" = \
    "dalv54-setup $version" ] || fail "dalv54-setup --version without a display"
[ "$("$root/usr/bin/dalv54ctl" --version)" = "dalv54ctl $version" ] || fail "dalv54ctl --version"
"$root/usr/bin/dalv54-sim" --help >/dev/null || fail "dalv54-sim --help"

# The AppStream metadata, alone and with the menu entry it launches; its
# screenshots are the README's, published under the homepage.
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "the AppStream metadata does not validate"
appstreamcli validate-tree --no-net "$root" || fail "the AppStream metadata and the menu entry do not validate together"
homepage="$(field Homepage)"
shots="$(sed -n 's|.*<image[^>]*>\(.*\)</image>.*|\1|p' "$metainfo")"
[ -n "$shots" ] || fail "the AppStream metadata shows no screenshot"
for url in $shots; do
    [ -f "$src/${url#"$homepage"/}" ] || fail "screenshot $url is not a file of the project under $homepage"
done
grep -qF "<url type=\"homepage\">$homepage</url>" "$metainfo" || fail "the AppStream homepage is not the packages' $homepage"

# bash completes dalv54ctl from the installed completion, through
# bash-completion as an interactive shell would.
completion="$(PATH="$root/usr/bin:$PATH" bash -c '
    . /usr/share/bash-completion/bash_completion
    . "$1"
    COMP_WORDS=(dalv54ctl sh) COMP_CWORD=1 COMP_LINE="dalv54ctl sh" COMP_POINT=12
    _dalv54ctl dalv54ctl sh dalv54ctl
    echo "${COMPREPLY[*]}"' _ "$root/usr/share/bash-completion/completions/dalv54ctl")"
[ "$completion" = show ] || fail "bash completes 'dalv54ctl sh' as '$completion'"

# The menu entry.
desktop="$root/usr/share/applications/$app_id.desktop"
desktop-file-validate "$desktop" || fail "the menu entry does not validate"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Icon)" = "$app_id" ] || fail "Icon is '$(entry Icon)'"
[ "$(entry MimeType)" = "application/x-dalv54-configuration;" ] || fail "MimeType is '$(entry MimeType)'"
xmllint --noout "$root/usr/share/icons/hicolor/scalable/apps/$app_id.svg" || fail "the icon is not well-formed"

# What the triggers of shared-mime-info and desktop-file-utils do on
# installation, then GIO's view, which is what a file manager asks.
export PATH="$root/usr/bin:$PATH" XDG_DATA_DIRS="$root/usr/share:/usr/share"
export XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" XDG_CONFIG_DIRS="$work/none"
update-mime-database "$root/usr/share/mime"
update-desktop-database "$root/usr/share/applications"
mkdir -p "$work/files"
dalv54ctl new "$work/files/shop.mc" >/dev/null
cp "$work/files/shop.mc" "$work/files/board-config" # no name to go by: the layout version decides
head -c 15000 /dev/zero >"$work/files/old.mc"
for f in shop.mc board-config old.mc; do
    type="$(gio info -a standard::content-type "$work/files/$f" | sed -n 's/.*standard::content-type: //p')"
    [ "$type" = application/x-dalv54-configuration ] || fail "$f is taken for '$type'"
done
apps="$(gio mime application/x-dalv54-configuration)"
grep -q "^Default application.*: $app_id.desktop$" <<<"$apps" || fail "dalv54-setup is not the default application: $apps"

# A virtual X server that fails to come up is tried once more.
under_x() {
    xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --under-x \
        "$version" "$(entry StartupWMClass)" "$(entry Exec)" "$work/files/old.mc" 2>"$work/x.log"
}
under_x || under_x || fail "starting dalv54-setup failed: $(grep -v XDG_RUNTIME_DIR "$work/x.log")"

echo "check_deb: $(basename "$deb") and $(basename "$sim_deb") are fine"
