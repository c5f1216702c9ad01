#!/usr/bin/env bash
# The Windows installer under Wine, as a user meets it: msiexec /i installs
# per user (files, Start-menu shortcut, PATH entry, Apps & features entry); a
# new cmd finds "dirhound" on the PATH and runs it through the companion with
# pipes (into more: Wine's findstr prints nothing) and exit statuses, on a
# tree with commas and long paths; a newer version replaces the install in
# place; msiexec /x removes all of it and leaves the user's profile folder.
#
#   tests/package/windows_msi_test.sh BUILD-WINDOWS-DIR
#
# Needs wine, wixl and msitools (scripts/packages.txt). The Wine prefix is a
# fresh temporary folder, removed at the end.
set -u
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
msi=$build/dirhound-$version-windows-x64.msi
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

work=$(mktemp -d /tmp/dirhound-msi.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all LC_ALL=C.UTF-8
# No Mono or Gecko prompts, and no Linux menu entries made for the shortcut.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT

winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
# reg_value KEY NAME: the value's data as `reg query` shows it, or nothing.
reg_value() {
    wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        sed -n "s/^[[:space:]]*$2[[:space:]]\{1,\}REG_[A-Z_]*[[:space:]]*//p"
}
msiexec_() { wine msiexec "$@" /qn; }
# The Apps & features entries named dirhound: "VERSION LOCATION" per line.
arp_entries() {
    local key
    for key in 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' \
        'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'; do
        wine reg query "$key" 2>/dev/null | tr -d '\r' | grep -i '\\Uninstall\\' | while read -r sub; do
            [[ $(reg_value "$sub" DisplayName) == dirhound ]] || continue
            printf '%s|%s|%s\n' "$sub" "$(reg_value "$sub" DisplayVersion)" "$(reg_value "$sub" Publisher)"
        done
    done
}

check "the installer exists" test -f "$msi"
wineboot -i >/dev/null 2>&1
users=$WINEPREFIX/drive_c/users/$(id -un)
dir=$users/AppData/Local/Programs/dirhound
link=$users/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/dirhound.lnk
profile=$users/AppData/Roaming/dirhound.exe
win_dir='C:\users\'"$(id -un)"'\AppData\Local\Programs\dirhound\'
# The user's PATH before: it must come back as it was.
wine reg add 'HKCU\Environment' /v PATH /t REG_SZ /d 'C:\tools;C:\other tools' /f >/dev/null 2>&1

# ---- install ----------------------------------------------------------------
msiexec_ /i "$(winpath "$msi")"
check "msiexec /i succeeds" test $? = 0
check "dirhound.exe installed, the one built" cmp -s "$dir/dirhound.exe" "$build/dirhound.exe"
check "dirhound.com installed, the one built" cmp -s "$dir/dirhound.com" "$build/dirhound.com"
check "the install folder holds the two programs only" \
    same "$(ls "$dir" 2>&1 | tr '\n' ' ')" "dirhound.com dirhound.exe "
check "a Start-menu shortcut" test -f "$link"
# The shortcut names its target and its icon (UTF-16 or ANSI strings).
check "the shortcut starts dirhound.exe in the install folder, with the icon" python3 - "$link" "$win_dir" <<'EOF'
import sys
raw = open(sys.argv[1], "rb").read()
def has(text):
    return text.encode("utf-16-le") in raw or text.encode("latin-1") in raw
assert raw[:4] == b"\x4c\x00\x00\x00", "not a shell link"
assert has(sys.argv[2] + "dirhound.exe"), "target"
assert has("dirhound.ico"), "icon"
EOF
check "the user's PATH gains the install folder, the old entries kept" \
    same "$(reg_value 'HKCU\Environment' PATH)" "C:\\tools;C:\\other tools;$win_dir"
entries=$(arp_entries)
check "one Apps & features entry: version, publisher" \
    same "$(cut -d'|' -f2- <<<"$entries")" "$version|Velmora"
arp_key=$(cut -d'|' -f1 <<<"$entries")
check "the entry knows where dirhound lives" same "$(reg_value "$arp_key" InstallLocation)" "$win_dir"
check "the entry's uninstall command" bash -c '[[ $1 == "MsiExec.exe /X{"*"}" ]]' _ \
    "$(reg_value "$arp_key" UninstallString)"
# Apps & features shows the product icon the installer registered.
icon=$(wine reg query 'HKCU\Software\Microsoft\Installer\Products' /s 2>/dev/null | tr -d '\r' |
    sed -n 's/^[[:space:]]*ProductIcon[[:space:]]*REG_SZ[[:space:]]*//p')
icon_unix=$users/${icon#C:\\users\\$(id -un)\\}
icon_unix=${icon_unix//\\//}
check "the entry's icon is dirhound's icon" cmp -s "$icon_unix" "$root/resources/dirhound.ico"

# ---- used from a new cmd, through the PATH ------------------------------------
tree=$work/tree
deep="$tree/a, b/-lead, x/$(printf 'caf\xc3\xa9')"
while [[ ${#deep} -lt 330 ]]; do deep="$deep/comma, and blank"; done
mkdir -p "$deep"
: >"$deep/report, final.txt"
: >"$tree/a, b/other.txt"
want="$(winpath "$deep")\\report, final.txt"
{
    printf '@echo off\r\n'
    printf 'dirhound -quiet "%s" report | more > "%s"\r\n' "$(winpath "$tree")" "$(winpath "$work/piped.txt")"
    printf 'echo status=%%ERRORLEVEL%%> "%s"\r\n' "$(winpath "$work/status.txt")"
    printf 'dirhound -quiet "%s\\missing" 2> "%s"\r\n' "$(winpath "$tree")" "$(winpath "$work/missing.txt")"
    printf 'echo status=%%ERRORLEVEL%%>> "%s"\r\n' "$(winpath "$work/status.txt")"
    printf 'dirhound -quiet -type all "%s" > "%s"\r\n' "$(winpath "$tree")" "$(winpath "$work/all.txt")"
    printf 'echo status=%%ERRORLEVEL%%>> "%s"\r\n' "$(winpath "$work/status.txt")"
} >"$work/use.bat"
wine cmd /c "$(winpath "$work/use.bat")" </dev/null >"$work/cmd-out.txt" 2>&1
check "cmd: dirhound from the PATH, piped into more, finds the long path with commas" \
    same "$(tr -d '\r' <"$work/piped.txt" 2>&1)" "$want"
check "cmd: %ERRORLEVEL% is 0, 1 for a missing root, 0" \
    same "$(tr -d '\r' <"$work/status.txt" 2>&1)" $'status=0\nstatus=1\nstatus=0'
check "cmd: the error names the missing root" grep -q '^error: search root' "$work/missing.txt"
check "cmd: redirected output holds every entry, sorted" python3 - "$work/all.txt" "$(winpath "$tree")" "$tree" <<'EOF'
import os, sys
got = open(sys.argv[1], "rb").read().decode().splitlines()
want = []
for top, dirs, files in os.walk(sys.argv[3]):
    for n in dirs + files:
        want.append(sys.argv[2] + os.path.join(top, n)[len(sys.argv[3]):].replace("/", "\\"))
want.sort(key=lambda p: (p.lower(), p))
assert got == want, (got, want)
EOF

# ---- upgrade ----------------------------------------------------------------
mkdir -p "$work/next"
cp "$build/dirhound.exe" "$build/dirhound.com" "$work/next/"
# The newer build: the same programs, a later version.
next_msi=$work/dirhound-9.9.9-windows-x64.msi
"$root/scripts/make-msi.sh" "$work/next" 9.9.9 "$next_msi" >/dev/null 2>&1
check "the newer installer is made" test -f "$next_msi"
msiexec_ /i "$(winpath "$next_msi")"
check "msiexec /i of the newer version succeeds" test $? = 0
entries=$(arp_entries)
check "after the upgrade one Apps & features entry, the new version" \
    same "$(cut -d'|' -f2- <<<"$entries")" "9.9.9|Velmora"
check "after the upgrade the programs are in place" \
    same "$(ls "$dir" 2>&1 | tr '\n' ' ')" "dirhound.com dirhound.exe "
# Wine's removal of the old entry leaves its separator behind: the
# entries are compared, not the text.
path_entries() { reg_value 'HKCU\Environment' PATH | tr ';' '\n' | sed '/^$/d' | tr '\n' ';'; }
check "after the upgrade the PATH holds the folder once" \
    same "$(path_entries)" "C:\\tools;C:\\other tools;$win_dir;"
check "after the upgrade one registered product" \
    same "$(wine reg query 'HKCU\Software\Microsoft\Installer\Products' 2>/dev/null | tr -d '\r' | grep -c 'Products\\')" 1

# ---- uninstall ----------------------------------------------------------------
mkdir -p "$profile/EBWebView"
echo kept >"$profile/EBWebView/Local State"
msiexec_ /x "$(winpath "$next_msi")"
check "msiexec /x succeeds" test $? = 0
check "the install folder is gone" test ! -e "$dir"
check "the shortcut is gone" test ! -e "$link"
check "the PATH is as it was" same "$(path_entries)" "C:\\tools;C:\\other tools;"
check "no Apps & features entry" same "$(arp_entries)" ""
check "no registered product" \
    same "$(wine reg query 'HKCU\Software\Microsoft\Installer\Products' 2>/dev/null | tr -d '\r' | grep -c 'Products\\')" 0
check "no registry key of dirhound's left" bash -c '! wine reg query "HKCU\Software\Velmora\dirhound" >/dev/null 2>&1'
check "the profile folder stays" same "$(cat "$profile/EBWebView/Local State" 2>&1)" kept
finish
