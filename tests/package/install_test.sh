#!/usr/bin/env bash
# The Debian package end to end: made by the build (CPack), checked by
# lintian, installed on this machine with dpkg, tried as a user would (the
# program from the PATH, the manual page, Tab in bash, the launcher entry),
# then removed again, leaving nothing behind. The machine is restored also
# when a check fails or the test is interrupted.
#
#   tests/package/install_test.sh BUILD-DIR BUILT-PROGRAM
#
# Needs root (CI runs as root), dpkg, cpack, lintian, man-db, bash-completion,
# desktop-file-utils and python3.
set -u
build=$(cd "$1" && pwd)
built=$(realpath "$2")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export LANG=C.UTF-8

. "$here/checks.sh"
die() { echo "install_test: $*" >&2; echo "$passed passed, $((failed + 1)) failed"; exit 1; }

[ "$(id -u)" = 0 ] || die "needs root: it installs the package on this machine"
for tool in dpkg dpkg-deb cpack lintian man desktop-file-validate python3 cmp; do
    command -v "$tool" >/dev/null || die "$tool not found"
done
[ -f /usr/share/bash-completion/bash_completion ] || die "bash-completion not installed"
# Never touch an installation that was there before.
if dpkg-query -W -f='${Status}' dirhound 2>/dev/null | grep -q installed; then
    die "a dirhound package is installed already; remove it first (dpkg --purge dirhound)"
fi
[ ! -e /usr/bin/dirhound ] || die "/usr/bin/dirhound exists already"

tmp=$(mktemp -d)
installed=0
restore() {
    if [ "$installed" = 1 ]; then
        echo "restoring the machine: removing the package"
        dpkg --purge dirhound >/dev/null 2>&1 || echo "install_test: dpkg --purge dirhound failed" >&2
    fi
    rm -rf "$tmp"
}
trap restore EXIT
trap 'exit 130' INT TERM HUP

# ---- build the package --------------------------------------------------------
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log"; die "cpack failed"; }
deb=$tmp/out/dirhound_1.2.0_amd64.deb
check "cpack made dirhound_1.2.0_amd64.deb" test -f "$deb"
[ -f "$deb" ] || die "no package"

field() { dpkg-deb -f "$deb" "$1"; }
check "version 1.2.0" same "$(field Version)" 1.2.0
check "the command line depends on no GUI library" \
    bash -c '! grep -Eq "gtk|webkit|soup|gdk" <<<"$0"' "$(field Depends)"
check "depends on the libraries the program links" bash -c 'grep -q libre2 <<<"$0" && grep -q libutf8proc <<<"$0" && grep -q liburing <<<"$0"' \
    "$(field Depends)"
if [ "${DIRHOUND_WINDOW:-1}" = 1 ]; then
    check "recommends GTK and WebKitGTK for the window" \
        bash -c 'grep -q "libgtk-3-0" <<<"$0" && grep -q "libwebkit2gtk-4.1-0" <<<"$0"' "$(field Recommends)"
fi

lintian --fail-on error,warning --display-info "$deb" >"$tmp/lintian.log" 2>&1
status=$?
sed 's/^/     lintian: /' "$tmp/lintian.log"
check "lintian: no errors, no warnings" test "$status" = 0

# The package holds what `cmake --install` places under /usr, byte for byte.
DESTDIR=$tmp/stage cmake --install "$build" --prefix /usr --strip >/dev/null
dpkg-deb -x "$deb" "$tmp/unpacked"
check "the package holds exactly what cmake --install places" diff -r "$tmp/stage" "$tmp/unpacked"

# Package paths, and which of its directories exist before it is installed.
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|; s|/$||' | grep -v '^$' >"$tmp/paths"
: >"$tmp/new-dirs"
while read -r p; do
    if [ -d "$tmp/unpacked$p" ] && [ ! -e "$p" ]; then echo "$p" >>"$tmp/new-dirs"; fi
done <"$tmp/paths"

# ---- install ------------------------------------------------------------------
installed=1
dpkg -i "$deb" >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; die "dpkg -i failed"; }
check "dpkg reports the package installed" \
    same "$(dpkg-query -W -f='${Status} ${Version}' dirhound)" "install ok installed 1.2.0"

cd "$tmp"
check "dirhound is found on the PATH in /usr/bin" same "$(command -v dirhound)" /usr/bin/dirhound
check "dirhound -version from the PATH" same "$(dirhound -version)" "$("$built" -version)"
mkdir -p "$tmp/tree/sub" && : >"$tmp/tree/sub/needle.txt"
check "a search runs" same "$(dirhound -quiet "$tmp/tree" needle)" "$tmp/tree/sub/needle.txt"
check "the command line loads no GUI library" bash -c '! ldd /usr/bin/dirhound | grep -Eq "gtk|webkit"'

check "man -w dirhound" same "$(man -w dirhound)" /usr/share/man/man1/dirhound.1.gz
man --warnings dirhound >"$tmp/man.out" 2>"$tmp/man.err"
check "man dirhound renders without warnings" test ! -s "$tmp/man.err"
check "man dirhound shows the options" grep -q -- "-workers" "$tmp/man.out"

complete_bash() {
    python3 "$here/shell_complete.py" bash /usr/share "$1" |
        python3 -c 'import json,sys; print(json.load(sys.stdin)[sys.argv[1]]["line"])' "$1"
}
check "bash: -w and Tab gives -workers" same "$(complete_bash 'dirhound -w')" "dirhound -workers "
check "bash: -type and Tab offers file, dir and all" same "$(complete_bash 'dirhound -type d')" "dirhound -type dir "

if [ "${DIRHOUND_WINDOW:-1}" = 1 ]; then
    desktop=/usr/share/applications/dirhound.desktop
    check "the .desktop file validates" desktop-file-validate "$desktop"
    exec_cmd=$(sed -n 's/^Exec=//p' "$desktop")
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    check "the .desktop file starts the window: the program without arguments" same "$exec_cmd" dirhound
    check "the program it starts is installed" test -x "$(command -v "$exec_cmd")"
    check "the icon it names is installed in hicolor" bash -c \
        'for s in 16 32 48 64 128 256; do test -f /usr/share/icons/hicolor/${s}x$s/apps/$0.png || exit 1; done' "$icon"
fi

# ---- remove -------------------------------------------------------------------
dpkg --purge dirhound >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; die "dpkg --purge failed"; }
installed=0
check "dpkg knows no dirhound" bash -c '! dpkg-query -W -f="\${Status}" dirhound 2>/dev/null | grep -q installed'
left=()
while read -r p; do
    if [ -f "$tmp/unpacked$p" ] && [ -e "$p" ]; then left+=("$p"); fi
done <"$tmp/paths"
while read -r p; do
    [ -e "$p" ] && left+=("$p")
done <"$tmp/new-dirs"
check "nothing of the package is left (${left[*]:-})" test ${#left[@]} = 0
check "dirhound is gone from the PATH" bash -c '! command -v dirhound'
check "man finds no dirhound page" bash -c '! man -w dirhound 2>/dev/null'

finish
