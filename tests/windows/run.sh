#!/usr/bin/env bash
# End-to-end checks of the Windows executable under Wine: the command line
# through pipes and files on trees made here, the platform checks program,
# and the image (subsystem, versions, manifest, version resource, icons).
#
#   tests/windows/run.sh        # after scripts/build-windows.sh
#
# Needs wine, binutils-mingw-w64-x86-64 and python3; for the window, Xvfb,
# and for the real page against the program, node (with frontend's
# playwright-core, installed by npm ci when missing) and chromium
# (scripts/packages.txt).
# Every Wine prefix lives in a fresh temporary folder, removed at the end.
# What Wine cannot express is skipped with the reason. The last line is
# "N passed, N failed, N skipped".
set -u

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${DIRHOUND_WINDOWS_BUILD:-$ROOT/build-windows}
EXE=$BUILD/dirhound.exe
CHECKS_EXE=$BUILD/dirhound_platform_tests.exe
MINGW=x86_64-w64-mingw32

VERSION_LINE="dirhound 1.2.0 - (c) 2026 Velmora (https://velmora.dev/dirhound)"
HINT=$'Usage: dirhound [options] <root> [name]\nRun \'dirhound --help\' for the manual.'

passed=0
failed=0
skipped=0
current=""

pass() { passed=$((passed + 1)); printf 'ok   %s\n' "$current"; }
failc() {
    failed=$((failed + 1))
    printf 'FAIL %s: %s\n' "$current" "$1"
}
skip() {
    skipped=$((skipped + 1))
    if [[ -n $2 ]]; then printf 'skip %s: %s\n' "$1" "$2"; else printf 'skip %s\n' "$1"; fi
}

# check NAME CONDITION-STATUS DETAIL: records one check from the status of
# the command that came just before.
expect() {
    local status=$1 detail=$2
    if [[ $status == 0 ]]; then pass; else failc "$detail"; fi
}

tools=(wine wineboot wineserver "$MINGW-objdump" "$MINGW-windres" python3 node)
[[ $(id -u) == 0 ]] && tools+=(setpriv)
for tool in "${tools[@]}"; do
    if ! command -v "$tool" >/dev/null; then
        echo "run.sh: $tool not found (scripts/bootstrap.sh deps test installs it: see scripts/packages.txt)" >&2
        echo "0 passed, 1 failed"
        exit 1
    fi
done
if [[ ! -f $EXE ]]; then
    echo "run.sh: $EXE not found; build it with scripts/build-windows.sh" >&2
    echo "0 passed, 1 failed"
    exit 1
fi

WORK=$(mktemp -d /tmp/dirhound-wine.XXXXXX)
chmod 755 "$WORK"
cleanup() {
    WINEPREFIX=$WORK/prefix wineserver -k >/dev/null 2>&1
    [[ -d $WORK/nobody-prefix ]] &&
        setpriv --reuid=65534 --regid=65534 --clear-groups env WINEPREFIX="$WORK/nobody-prefix" wineserver -k \
            >/dev/null 2>&1
    chmod -R u+rwx "$WORK" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

export WINEDEBUG=-all
# Wine maps Unix file names and arguments to UTF-16 through the locale's
# character set: UTF-8, as on any current system.
export LC_ALL=C.UTF-8
export WINEPREFIX=$WORK/prefix
# No Mono or Gecko set-up prompts: the program needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

started=$SECONDS
wineboot -i >/dev/null 2>&1
echo "# Wine prefix ready in $((SECONDS - started)) s"

# The Windows form of a Linux path: Wine maps drive Z: to /.
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

OUT=$WORK/out
ERR=$WORK/err
# run ARGS...: runs the program with stdout and stderr in files, stdin empty.
# A run that leaves both files empty is made once more, and said in the
# log with its status: once in a CI run under heavy load, a run of the
# program printed nothing at all (not even the summary line, which every
# run without -quiet prints), and thousands of runs under load here did not
# repeat it. A run meant to print nothing prints nothing again.
retried=0
run() {
    wine "$EXE" "$@" <"$WORK/empty" >"$OUT" 2>"$ERR"
    rc=$?
    if [[ ! -s $OUT && ! -s $ERR && $* != *-quiet* ]]; then
        retried=$((retried + 1))
        printf '# note: %s: the program printed nothing (status %s): run again\n' "$current" "$rc"
        wine "$EXE" "$@" <"$WORK/empty" >"$OUT" 2>"$ERR"
        rc=$?
    fi
}
: >"$WORK/empty"

same_file() { cmp -s "$1" "$2"; }

# ---------------------------------------------------------------------------
# The image.
current="image: GUI subsystem, OS and subsystem version 10.0"
"$MINGW-objdump" -p "$EXE" >"$WORK/pe.txt"
grep -Eq '^Subsystem[[:space:]]+00000002' "$WORK/pe.txt" &&
    grep -Eq '^MajorOSystemVersion[[:space:]]+10$' "$WORK/pe.txt" &&
    grep -Eq '^MinorOSystemVersion[[:space:]]+0$' "$WORK/pe.txt" &&
    grep -Eq '^MajorSubsystemVersion[[:space:]]+10$' "$WORK/pe.txt" &&
    grep -Eq '^MinorSubsystemVersion[[:space:]]+0$' "$WORK/pe.txt"
expect $? "$(grep -E 'Subsystem|OSystemVersion' "$WORK/pe.txt" | tr '\n' ' ')"

current="image: no DLL beyond the system's (static C++ runtime)"
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' "$WORK/pe.txt" | tr 'a-z' 'A-Z' | sort -u | tr '\n' ' ')
! grep -Eq 'LIBSTDC|LIBGCC|WINPTHREAD|LIBRE2|UTF8PROC|FMT' <<<"$dlls"
expect $? "imports: $dlls"

"$MINGW-windres" -J coff -O rc -i "$EXE" -o "$WORK/res.rc" 2>"$WORK/windres.err"
manifest=$(python3 - "$WORK/res.rc" <<'EOF'
import re, sys
text = open(sys.argv[1], encoding="latin-1").read()
m = re.search(r'1 24 /\* RT_MANIFEST \*/\s*BEGIN\n(.*?)\nEND', text, re.S)
if m:
    body = "".join(re.findall(r'^\s*"(.*)"\s*$', m.group(1), re.M))
    print(body.replace('""', '"').replace('\\n', '\n'))
EOF
)
current="image: manifest (resource 24, id 1) with identity, compatibility, DPI, execution level, common controls"
ok=0
for want in \
    '<assemblyIdentity type="win32" name="dev.velmora.dirhound" version="1.2.0.0" processorArchitecture="*"/>' \
    '<supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>' \
    '<supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/>' \
    '<supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>' \
    '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' \
    '>true</dpiAware>' \
    '>permonitorv2,system</dpiAwareness>' \
    '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' \
    'name="Microsoft.Windows.Common-Controls" version="6.0.0.0" processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"'; do
    if ! grep -qF -- "$want" <<<"$manifest"; then
        ok=1
        missing=$want
        break
    fi
done
expect $ok "manifest lacks ${missing:-}"

current="image: manifest is in US English (LANGUAGE 9, 1)"
python3 - "$WORK/res.rc" <<'EOF'
import re, sys
text = open(sys.argv[1], encoding="latin-1").read()
# windres writes a LANGUAGE line whenever the language changes; every
# resource here is US English.
langs = set(re.findall(r'^LANGUAGE (\d+), (\d+)', text, re.M))
sys.exit(0 if langs == {("9", "1")} and "1 24 /* RT_MANIFEST */" in text else 1)
EOF
expect $? "$(grep -E '^LANGUAGE' "$WORK/res.rc" | sort -u | tr '\n' ' ')"

current="image: version resource with fixed part, string table in order and translation"
python3 - "$WORK/res.rc" <<'EOF'
import re, sys
text = open(sys.argv[1], encoding="latin-1").read()
m = re.search(r'1 VERSIONINFO\n(.*?)\nEND\n', text, re.S)
assert m, "no VERSIONINFO"
v = m.group(1)
for line in (" FILEVERSION 1, 2, 0, 0", " PRODUCTVERSION 1, 2, 0, 0", " FILEOS 0x40004", " FILETYPE 0x1"):
    assert line + "\n" in v, line
assert "FILEFLAGS 0x" not in v.replace("FILEFLAGSMASK", ""), "file flags set"
assert 'BLOCK "040904b0"' in v
values = re.findall(r'VALUE "([^"]*)", (".*?"|[^\n]*)', v)
want = [("Comments", '""'), ("CompanyName", '"Velmora"'),
        ("FileDescription", '"dirhound - fast parallel file search (CLI + GUI)"'),
        ("FileVersion", '"1.2.0"'), ("LegalCopyright", '"(c) 2026 Velmora"'),
        ("ProductName", '"dirhound"'), ("ProductVersion", '"1.2.0"'), ("Translation", "0x409, 1200")]
assert values == want, values
EOF
expect $? "version resource differs (see $WORK/res.rc)"

current="image: icon group 3 of six 32-bit PNG images 256 to 16"
python3 - "$WORK/res.rc" <<'EOF'
import re, sys
text = open(sys.argv[1], encoding="latin-1").read()
m = re.search(r'\n3 14 /\* RT_GROUP_ICON \*/\nBEGIN\n(.*?)\nEND', text, re.S)
assert m, "no icon group 3"
elems = re.findall(r'"\\(\d{3})\\(\d{3})\\000\\000", (\d+), (\d+), (0x[0-9a-f]+)L, (\d+)', m.group(1))
sides = [int(w, 8) or 256 for w, h, *_ in elems]
assert sides == [256, 128, 64, 48, 32, 16], sides
assert all(p == "1" and b == "32" for _, _, p, b, _, _ in elems)
# Each image the group names is stored as PNG (its data begins \x89PNG).
for *_, size, idx in elems:
    icon = re.search(r'\n%s 3 /\* RT_ICON \*/\nBEGIN\n\s*(0x[0-9a-f]+)L' % idx, text)
    assert icon and icon.group(1) == "0x474e5089", (idx, icon and icon.group(1))
EOF
expect $? "icon group differs (see $WORK/res.rc)"

# ---------------------------------------------------------------------------
# Identity, help, version, usage errors.
current="--identify: one JSON line, keys in order, icon is the identity PNG"
run -name x --identify -bogus
python3 - "$OUT" "$ROOT/resources/identity-icon.png" <<'EOF'
import base64, json, sys
raw = open(sys.argv[1], "rb").read()
assert raw.endswith(b"\n") and raw.count(b"\n") == 1 and b"\r" not in raw, raw[-20:]
obj = json.loads(raw)
assert list(obj) == ["name", "version", "description", "icon"], list(obj)
assert obj["name"] == "dirhound" and obj["version"] == "1.2.0"
assert obj["description"] == "Fast parallel file search (CLI + GUI)"
assert base64.b64decode(obj["icon"], validate=True) == open(sys.argv[2], "rb").read()
EOF
[[ $? == 0 && $rc == 0 && ! -s $ERR ]]
expect $? "rc=$rc stderr=$(head -c 200 "$ERR")"

current="-identify (one dash) is an undefined option"
run -identify
[[ $rc == 1 && ! -s $OUT && "$(cat "$ERR")" == "$VERSION_LINE"$'\n'"error: flag provided but not defined: -identify"$'\n'"$HINT" ]]
expect $? "rc=$rc stderr=$(cat "$ERR")"

current="--help: version line, blank line, manual on stdout"
run --help
[[ $rc == 0 && ! -s $ERR && "$(sed -n 1p "$OUT")" == "$VERSION_LINE" && -z "$(sed -n 2p "$OUT")" ]] &&
    grep -q -- '-max-results' "$OUT" &&
    ! grep -q $'\r' "$OUT"
expect $? "rc=$rc head=$(head -n 3 "$OUT")"

current="-version: the version line alone on stdout"
run -version
[[ $rc == 0 && ! -s $ERR && "$(cat "$OUT")" == "$VERSION_LINE" && $(wc -c <"$OUT") == $((${#VERSION_LINE} + 1)) ]]
expect $? "rc=$rc out=$(cat "$OUT")"

while IFS='|' read -r args msg; do
    current="usage error: $args"
    # shellcheck disable=SC2086
    run $args
    [[ $rc == 1 && ! -s $OUT && "$(cat "$ERR")" == "$VERSION_LINE"$'\n'"error: $msg"$'\n'"$HINT" ]]
    expect $? "rc=$rc stderr=$(cat "$ERR")"
done <<'EOF'
-bogus|flag provided but not defined: -bogus
-workers|flag needs an argument: -workers
-max-results x Z:\|invalid value "x" for flag -max-results: parse error
a b c|expected a search root and an optional name pattern
EOF

# ---------------------------------------------------------------------------
# A tree of our own.
T=$WORK/tree
mkdir -p "$T/sub/inner" "$T/node_modules/pkg" "$T/sysdir" "$T/Sub2"
printf '12345' >"$T/alpha.txt"
head -c 1500 /dev/zero >"$T/beta.log"
: >"$T/Gamma.TXT"
: >"$T/sub/deep.txt"
: >"$T/sub/inner/x.txt"
: >"$T/node_modules/pkg/index.txt"
: >"$T/.hidden.txt"
: >"$T/sysfile.txt"
: >"$T/sysdir/in.txt"
: >"$T/a&b<c>.txt"
: >"$T/Sub2/z.txt"
printf 'x' >"$T/$(printf '\xc3\xa9t\xc3\xa9').txt"
# Wine keeps DOS attributes in this extended attribute: system file, and a
# hidden system directory.
python3 -c "import os, sys; os.setxattr(sys.argv[1], 'user.DOSATTRIB', b'0x4'); os.setxattr(sys.argv[2], 'user.DOSATTRIB', b'0x16')" \
    "$T/sysfile.txt" "$T/sysdir"
xattr_ok=$?
# A fixed modification time: 2021-06-01 12:34:56 UTC.
touch -d '2021-06-01 12:34:56 UTC' "$T/alpha.txt" "$T/beta.log" "$T/sub"
WT=$(winpath "$T")

expected_plain() {
    # Every file, sorted by lower-cased path in byte order.
    local p
    for p in "a&b<c>.txt" alpha.txt beta.log Gamma.TXT .hidden.txt node_modules\\pkg\\index.txt \
        sub\\deep.txt sub\\inner\\x.txt Sub2\\z.txt sysdir\\in.txt sysfile.txt "$(printf '\xc3\xa9t\xc3\xa9').txt"; do
        printf '%s\\%s\n' "$WT" "$p"
    done | python3 -c "import sys; l=sys.stdin.buffer.read().splitlines(); l.sort(key=lambda p:(p.decode().lower().encode(), p)); sys.stdout.buffer.write(b''.join(x+b'\n' for x in l))"
}

current="plain search: every file, sorted, Windows paths, LF endings"
run -workers 3 "$WT"
expected_plain >"$WORK/want"
[[ $rc == 0 ]] && same_file "$OUT" "$WORK/want"
expect $? "rc=$rc; diff: $(diff "$WORK/want" "$OUT" | head -5)"

current="summary line on stderr"
[[ "$(cat "$ERR")" =~ ^"$VERSION_LINE"$'\n'"12 matches in "[0-9.]+(ms|s)" (12 files, 7 dirs scanned, 3 workers)"$ ]]
expect $? "stderr=$(cat "$ERR")"

current="output through a pipe equals output to a file"
wine "$EXE" -quiet -workers 2 "$WT" <"$WORK/empty" 2>/dev/null | cat >"$WORK/piped"
same_file "$WORK/piped" "$WORK/want"
expect $? "diff: $(diff "$WORK/want" "$WORK/piped" | head -5)"

current="relative root from the current directory"
(cd "$T/sub" && wine "$EXE" -quiet . <"$WORK/empty" >"$OUT" 2>"$ERR")
[[ "$(cat "$OUT")" == "$WT\\sub\\deep.txt"$'\n'"$WT\\sub\\inner\\x.txt" ]]
expect $? "out=$(cat "$OUT") err=$(cat "$ERR")"

current="-size: size and local date lines (TZ=Europe/Berlin, summer time)"
TZ=Europe/Berlin wine "$EXE" -quiet -size -glob 'alpha.*,beta.*' "$WT" <"$WORK/empty" >"$OUT" 2>"$ERR"
[[ "$(cat "$OUT")" == "       5 B  2021-06-01 14:34  $WT\\alpha.txt"$'\n'"    1.5 KB  2021-06-01 14:34  $WT\\beta.log" ]]
expect $? "out=$(cat "$OUT") err=$(cat "$ERR")"

current="-json: keys in order, local RFC 3339 time, doubled backslashes, <>& as they are"
TZ=Europe/Berlin wine "$EXE" -quiet -json -type all "$WT" <"$WORK/empty" >"$OUT" 2>"$ERR"
python3 - "$OUT" "$WT" <<'EOF'
import json, sys
raw = open(sys.argv[1], "rb").read().decode()
root = sys.argv[2]
lines = raw.split("\n")
assert lines[-1] == "", "no final line feed"
objs = [json.loads(l) for l in lines[:-1]]
assert all(list(o) == ["path", "is_dir", "size", "mod_time"] for o in objs)
by = {o["path"][len(root) + 1:]: o for o in objs}
assert by["alpha.txt"] == {"path": root + "\\alpha.txt", "is_dir": False, "size": 5,
                           "mod_time": "2021-06-01T14:34:56+02:00"}, by["alpha.txt"]
assert by["sub"]["is_dir"] is True and by["sub"]["size"] == 0, by["sub"]
assert by["sub"]["mod_time"] == "2021-06-01T14:34:56+02:00", by["sub"]
assert '"path":"' + root.replace("\\", "\\\\") + '\\\\a&b<c>.txt"' in raw, "escaping"
assert "\\u003c" not in raw and "\\u0026" not in raw
assert len(objs) == 12 + 7 - 1, len(objs)  # files and directories, not the root
EOF
expect $? "out=$(head -c 300 "$OUT")"

current="-json in winter time and in UTC"
touch -d '2021-01-10 08:00:00.5 UTC' "$T/Gamma.TXT"
TZ=Europe/Berlin wine "$EXE" -quiet -json "$WT" gamma.txt <"$WORK/empty" >"$OUT" 2>"$ERR"
a=$(cat "$OUT")
TZ=UTC wine "$EXE" -quiet -json "$WT" gamma.txt <"$WORK/empty" >"$OUT" 2>"$ERR"
b=$(cat "$OUT")
[[ $a == *'"mod_time":"2021-01-10T09:00:00.5+01:00"}' && $b == *'"mod_time":"2021-01-10T08:00:00.5Z"}' ]]
expect $? "Berlin: $a UTC: $b"

current="-type dir lists directories only"
run -quiet -type dir "$WT"
# "sub2" sorts before "sub\inner": '2' is below '\' in byte order.
[[ "$(cat "$OUT")" == "$WT\\node_modules"$'\n'"$WT\\node_modules\\pkg"$'\n'"$WT\\sub"$'\n'"$WT\\Sub2"$'\n'"$WT\\sub\\inner"$'\n'"$WT\\sysdir" ]]
expect $? "out=$(cat "$OUT")"

current="-exclude keeps a directory out at every depth, counted as skipped"
run -exclude 'NODE_MODULES, inn*' -type all "$WT"
! grep -q -e node_modules -e inner "$OUT" && grep -qFx "$WT\\sub\\deep.txt" "$OUT" &&
    [[ "$(tail -n 1 "$ERR")" == *"2 skipped, 1 worker)" ]]
expect $? "out=$(cat "$OUT") err=$(cat "$ERR")"

current="-skip-hidden: dot-file (hidden under Wine), system file and hidden system directory"
if [[ $xattr_ok != 0 ]]; then
    skip "$current" "this file system refuses user.DOSATTRIB extended attributes"
else
    run -skip-hidden "$WT"
    ! grep -q -e '\.hidden\.txt' -e sysfile -e sysdir "$OUT" && grep -q alpha.txt "$OUT" &&
        [[ "$(tail -n 1 "$ERR")" =~ ^"9 matches in "[0-9.]+(ms|s)" (9 files, 6 dirs scanned, 3 skipped, 1 worker)"$ ]]
    expect $? "out=$(cat "$OUT") err=$(cat "$ERR")"
fi

current="-max-results: exactly that many, and the summary agrees"
run -max-results 2 -workers 4 "$WT"
[[ $(wc -l <"$OUT") == 2 && "$(tail -n 1 "$ERR")" == "2 matches in "* ]]
expect $? "out=$(cat "$OUT") err=$(cat "$ERR")"

current="a loop through a Linux link, which drive Z: shows as a plain directory, is listed and not entered"
L=$WORK/loop
mkdir -p "$L/a/b"
: >"$L/a/f.txt"
ln -s .. "$L/a/up"
ln -s ../.. "$L/a/b/top"
WL=$(winpath "$L")
timeout 60 wine "$EXE" -type all "$WL" <"$WORK/empty" >"$OUT" 2>"$ERR"
rc=$?
[[ $rc == 0 && "$(cat "$OUT")" == "$WL\\a"$'\n'"$WL\\a\\b"$'\n'"$WL\\a\\b\\top"$'\n'"$WL\\a\\f.txt"$'\n'"$WL\\a\\up" &&
    "$(tail -n 1 "$ERR")" == *"(1 file, 3 dirs scanned, 2 skipped, 1 worker)" ]]
expect $? "rc=$rc out=$(cat "$OUT") err=$(tail -c 300 "$ERR")"

current="name pattern and -ext ignore case"
run -quiet -ext TXT "$WT" 'g*'
[[ "$(cat "$OUT")" == "$WT\\Gamma.TXT" ]]
expect $? "out=$(cat "$OUT")"

current="a non-ASCII name argument reaches the matcher intact"
run -quiet "$WT" "$(printf '\xc3\x89T\xc3\x89')"
[[ "$(cat "$OUT")" == "$WT\\$(printf '\xc3\xa9t\xc3\xa9').txt" ]]
expect $? "out=$(cat "$OUT") err=$(cat "$ERR")"

current="a root that is a file"
run "$WT\\alpha.txt"
[[ $rc == 1 && ! -s $OUT && "$(cat "$ERR")" == "$VERSION_LINE"$'\n'"error: search root $WT\\alpha.txt is not a directory" ]]
expect $? "rc=$rc err=$(cat "$ERR")"

current="a missing root"
run -quiet "$WT\\missing"
[[ $rc == 1 && ! -s $OUT && "$(cat "$ERR")" == "error: search root: "*"$WT\\missing"* ]]
expect $? "rc=$rc err=$(cat "$ERR")"

current="no match: empty output, plural words, status 0"
run "$WT" nothing-like-this
[[ $rc == 0 && ! -s $OUT && "$(tail -n 1 "$ERR")" =~ ^"0 matches in "[0-9.]+(ms|s)" (12 files, 7 dirs scanned, 1 worker)"$ ]]
expect $? "rc=$rc err=$(cat "$ERR")"

current="a write that fails ends with error: write /dev/stdout and status 1"
if [[ -w /dev/full ]]; then
    wine "$EXE" "$WT" <"$WORK/empty" >/dev/full 2>"$ERR"
    rc=$?
    [[ $rc == 1 && "$(tail -n 1 "$ERR")" == "error: write /dev/stdout: "* ]]
    expect $? "rc=$rc err=$(cat "$ERR")"
else
    skip "$current" "no /dev/full here"
fi

# ---------------------------------------------------------------------------
# Names Windows cannot take as they are, and long paths.
B=$WORK/bad
mkdir -p "$B"
for d in 'q?d' 'st*d' 'lt<d' 'p|d' con aux nul com1 'lpt1.txt' 'dot.' 'blank ' 'd. .'; do
    mkdir -p "$B/$d"
    : >"$B/$d/inner.txt"
done
: >"$B/file?.txt"
: >"$B/file*.txt"
WB=$(winpath "$B")
current="names with ? * < | are counted unreadable; device names and trailing dots or blanks are read"
run -type all "$WB"
python3 - "$OUT" "$ERR" "$WB" <<'EOF'
import re, sys
out = open(sys.argv[1], "rb").read().decode().splitlines()
err = open(sys.argv[2], "rb").read().decode()
root = sys.argv[3] + "\\"
names = {l[len(root):] for l in out}
for d in ["con", "aux", "nul", "com1", "lpt1.txt", "dot.", "blank ", "d. ."]:
    assert d in names and d + "\\inner.txt" in names, (d, sorted(names))
# Wine lists these names as they are; Windows cannot open them.
for d in ["q?d", "st*d", "lt<d", "p|d"]:
    assert d in names and d + "\\inner.txt" not in names, (d, sorted(names))
assert "file?.txt" in names and "file*.txt" in names
assert re.search(r"\(10 files, 9 dirs scanned, 4 unreadable, 1 worker\)\n$", err), err
EOF
[[ $? == 0 && $rc == 0 ]]
expect $? "rc=$rc err=$(cat "$ERR") out=$(head -c 600 "$OUT")"

current="a root with a trailing dot, given in the \\\\?\\ form"
run -quiet '\\?\'"$WB\\dot."
[[ $rc == 0 && "$(cat "$OUT")" == '\\?\'"$WB\\dot.\\inner.txt" ]]
expect $? "rc=$rc out=$(cat "$OUT") err=$(cat "$ERR")"

L=$WORK/long
deep=$L
while [[ ${#deep} -lt 420 ]]; do deep=$deep/directory-name-of-some-length; done
mkdir -p "$deep"
printf 'abc' >"$deep/deep-file.txt"
current="paths longer than 260 characters are read"
run -quiet -json "$(winpath "$L")" 'deep-file.txt'
python3 - "$OUT" "$(winpath "$deep")" <<'EOF'
import json, sys
lines = open(sys.argv[1], "rb").read().decode().splitlines()
assert len(lines) == 1, lines
o = json.loads(lines[0])
assert o["path"] == sys.argv[2] + "\\deep-file.txt" and len(o["path"]) > 400 and o["size"] == 3, o
EOF
expect $? "rc=$rc out=$(head -c 300 "$OUT") err=$(cat "$ERR")"

# ---------------------------------------------------------------------------
# dirhound.com in the command prompt; long paths and names that split.
. "$ROOT/tests/windows/console_checks.sh"

# ---------------------------------------------------------------------------
skip "Ctrl+C during a search of dirhound.exe alone" "with every stream redirected it attaches to no console; the companion check above presses Ctrl+C in one"
skip "symbolic links and junctions" "Wine shows Linux file links as their targets and directory links with reparse tag 0; the classification checks below cover the rules"
skip "console output as UTF-16" "Wine gives a program started here pipes and files, not a console"

# ---------------------------------------------------------------------------
# Unreadable directory. Root reads everything, so as root the program runs
# as the unprivileged user 65534, with a prefix and a copy of the executable
# of its own in $WORK: the build may lie below a folder that user cannot
# enter. Anyone else cannot read the directory either and runs it directly.
current="an unreadable directory counts as unreadable, and is still reported by its parent"
U=$WORK/locked
mkdir -p "$U/open" "$U/closed"
: >"$U/open/a.txt"
: >"$U/closed/b.txt"
chmod 000 "$U/closed"
WU=$(winpath "$U")
if [[ $(id -u) == 0 ]]; then
    mkdir -p "$WORK/nobody-prefix" "$WORK/nobody-home" "$WORK/nobody-bin"
    cp "$EXE" "$WORK/nobody-bin/dirhound.exe"
    chmod 755 "$WORK/nobody-bin" "$WORK/nobody-bin/dirhound.exe"
    chown 65534:65534 "$WORK/nobody-prefix" "$WORK/nobody-home"
    as_nobody() {
        setpriv --reuid=65534 --regid=65534 --clear-groups \
            env HOME="$WORK/nobody-home" WINEPREFIX="$WORK/nobody-prefix" "$@"
    }
    as_nobody wineboot -i >/dev/null 2>&1
    as_nobody wine "$WORK/nobody-bin/dirhound.exe" -type all "$WU" <"$WORK/empty" >"$OUT" 2>"$ERR"
else
    wine "$EXE" -type all "$WU" <"$WORK/empty" >"$OUT" 2>"$ERR"
fi
rc=$?
[[ $rc == 0 && "$(cat "$OUT")" == "$WU\\closed"$'\n'"$WU\\open"$'\n'"$WU\\open\\a.txt" &&
    "$(tail -n 1 "$ERR")" =~ "(1 file, 2 dirs scanned, 1 unreadable, 1 worker)"$ ]]
expect $? "rc=$rc out=$(cat "$OUT") err=$(cat "$ERR")"

# ---------------------------------------------------------------------------
# Check programs that print "ok NAME", "FAIL NAME: detail" or "skip NAME:
# reason" per check: the platform layer, and the layout of the WebView2
# declarations.
# run_checks LABEL EXE [ENV...]
run_checks() {
    local label=$1 exe=$2
    shift 2
    if [[ ! -f $exe ]]; then
        current="$label checks program"
        failc "$exe not built"
        return
    fi
    env "$@" wine "$exe" <"$WORK/empty" >"$WORK/checks.txt" 2>&1
    read_checks "$label" $?
}

# read_checks LABEL STATUS: the lines of $WORK/checks.txt as checks.
read_checks() {
    local label=$1 checks_rc=$2 line
    while IFS= read -r line; do
        case $line in
        "ok "*) current="$label: ${line#ok }" && pass ;;
        "FAIL "*) current="$label: ${line#FAIL }" && failc "see above" ;;
        "skip "*) skip "$label: ${line#skip }" "" ;;
        esac
    done <"$WORK/checks.txt"
    if [[ $checks_rc != 0 ]] && ! grep -q '^FAIL ' "$WORK/checks.txt"; then
        current="$label checks program"
        failc "exit status $checks_rc: $(tail -n 3 "$WORK/checks.txt")"
    fi
}
# Explorer in the Windows folder is the recorder while the platform checks
# reveal entries; Wine's own comes back before anything needs it.
explorer=$WINEPREFIX/drive_c/windows/explorer.exe
cp "$explorer" "$WORK/explorer.exe.wine"
cp "$BUILD/dirhound_record_command_line.exe" "$explorer"
: >"$WORK/reveal.jsonl"
run_checks platform "$CHECKS_EXE" DIRHOUND_TEST_TZ=Europe/Berlin TZ=Europe/Berlin \
    DIRHOUND_RECORD_FILE="$(winpath "$WORK/reveal.jsonl")"
wineserver -w >/dev/null 2>&1
cp "$WORK/explorer.exe.wine" "$explorer"

# The checks that draw on a console (the command line's status line): Wine
# gives a program started on a terminal a console of its own, so they run
# on a pseudo-terminal and write their report to a file.
console_checks() {
    rm -f "$WORK/checks.txt"
    python3 - "$CHECKS_EXE" "$(winpath "$WORK/checks.txt")" <<'EOF'
import os, pty, select, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execvp("wine", ["wine", sys.argv[1], "console", sys.argv[2]])
deadline = time.monotonic() + 120
while time.monotonic() < deadline:
    if select.select([fd], [], [], 0.2)[0]:
        try:
            os.read(fd, 65536)
        except OSError:
            pass
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        sys.exit(os.waitstatus_to_exitcode(status))
os.kill(pid, 9)
print("no end within 120 s")
sys.exit(3)
EOF
    local rc=$?
    if [[ ! -f $WORK/checks.txt ]]; then
        current="platform console checks program"
        failc "no report (exit status $rc)"
        return
    fi
    read_checks platform "$rc"
}
console_checks

# The progress line of the real program in a console: drawn while a search
# runs (a slow machine: the program's process group runs a tenth of the
# time), erased before the report, so that the screen reads as the report
# alone, as it also does after a quick search. The screen is emulated by
# pyte.
progress_in_console() {
    # A tree of dirs x files, with five matches among them.
    make_progress_tree() {
        python3 - "$1" "$2" "$3" <<'EOF'
import os, sys
root, dirs, files = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for d in range(dirs):
    os.makedirs(os.path.join(root, "d%03d" % d))
    for f in range(files):
        os.mknod(os.path.join(root, "d%03d" % d, "f%03d.txt" % f))
for k in range(5):
    os.mknod(os.path.join(root, "d%03d" % (k * (dirs // 5)), "keep-%d.log" % k))
EOF
    }
    # The long search also walks a tree big enough to outlast the line's
    # half-second delay even where the slowing down misses a process.
    make_progress_tree "$WORK/progress-long" 300 500
    make_progress_tree "$WORK/progress-quick" 100 200
    local label slow tree
    for slow in 1 0; do
        if [[ $slow == 1 ]]; then label="a long search" tree=$WORK/progress-long
        else label="a quick search" tree=$WORK/progress-quick; fi
        run -workers 1 -name 'keep-*' "$(winpath "$tree")"
        current="console: $label: the screen reads as the report alone"
        python3 - "$EXE" "$(winpath "$tree")" "$OUT" "$ERR" "$slow" <<'EOF'
import fcntl, os, pty, re, select, signal, struct, sys, termios, threading, time
sys.path.append("/usr/lib/python3/dist-packages")
import pyte
exe, root, out, err, slow = sys.argv[1:6]
cols, rows = 100, 40
pid, fd = pty.fork()
if pid == 0:
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
    os.environ["TERM"] = "xterm"
    os.execvp("wine", ["wine", exe, "-workers", "1", "-name", "keep-*", root])
ended = threading.Event()
def throttle():
    while not ended.is_set():
        time.sleep(0.005)
        os.killpg(pid, signal.SIGSTOP)
        time.sleep(0.045)
        os.killpg(pid, signal.SIGCONT)
if slow == "1":
    threading.Thread(target=throttle, daemon=True).start()
data, status = b"", None
deadline = time.monotonic() + 120
while status is None and time.monotonic() < deadline:
    if select.select([fd], [], [], 0.2)[0]:
        try:
            data += os.read(fd, 65536)
        except OSError:
            pass
    done, st = os.waitpid(pid, os.WNOHANG)
    if done:
        status = os.waitstatus_to_exitcode(st)
ended.set()
if status is None:
    os.kill(pid, signal.SIGKILL)
    sys.exit("no end within 120 s")
while select.select([fd], [], [], 0.2)[0]:
    try:
        chunk = os.read(fd, 65536)
    except OSError:
        break
    if not chunk:
        break
    data += chunk
mask = lambda t: re.sub(r" in [0-9hms.]+ \(", " in T (", t)
screen = pyte.Screen(cols, rows)
pyte.ByteStream(screen).feed(data)
got = [mask(l.rstrip()) for l in screen.display if l.strip()]
e = open(err, encoding="utf-8").read().splitlines()
want = [mask(l) for l in [e[0], *open(out, encoding="utf-8").read().splitlines(), *e[1:]]]
drawn = data.count("Scanned ".encode())
problems = []
if status != 0:
    problems.append("exit status %s" % status)
if got != want:
    problems.append("screen %r, want %r" % (got, want))
if slow == "1" and drawn == 0:
    problems.append("no progress line was drawn; summary: %s" % (got[-1:],))
if slow == "0" and drawn != 0:
    problems.append("a quick search drew %d progress lines" % drawn)
if problems:
    sys.exit("; ".join(problems))
EOF
        expect $? "see above"
    done
}
progress_in_console
run_checks webview2 "$BUILD/dirhound_webview2_layout_test.exe"

# ---------------------------------------------------------------------------
# The window, against the stand-in WebView2 runtime, on a display of its own.
window_checks() {
    if ! command -v Xvfb >/dev/null; then
        current="window checks"
        failc "Xvfb not found (apt-get install xvfb)"
        return
    fi
    local dispfile=$WORK/display xvfb
    # Wine's desktop process keeps the display it was started with: the
    # checks above ran without one, so their server goes before these start.
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    # Large enough for the window at 150 %.
    Xvfb -displayfd 3 -screen 0 1920x1200x24 -nolisten tcp 3>"$dispfile" 2>/dev/null &
    xvfb=$!
    for _ in $(seq 50); do [[ -s $dispfile ]] && break; sleep 0.1; done
    mkdir -p "$WORK/window"
    DISPLAY=:$(cat "$dispfile") python3 "$ROOT/tests/windows/window_test.py" "$BUILD" "$ROOT" "$WORK/window" \
        <"$WORK/empty" >"$WORK/window.txt" 2>&1
    local rc=$? line
    kill "$xvfb" 2>/dev/null
    while IFS= read -r line; do
        case $line in
        "ok "*) current="window: ${line#ok }" && pass ;;
        "FAIL "*) current="window: ${line#FAIL }" && failc "reported by window_test.py" ;;
        esac
    done <"$WORK/window.txt"
    if [[ $rc != 0 ]] && ! grep -q '^FAIL ' "$WORK/window.txt"; then
        current="window checks"
        failc "exit status $rc: $(tail -n 5 "$WORK/window.txt")"
    fi
}
window_checks

echo "# Wine checks took $((SECONDS - started)) s"
[[ $retried != 0 ]] && echo "# runs that printed nothing and were made again: $retried"
echo "$passed passed, $failed failed, $skipped skipped"
[[ $failed == 0 ]]
