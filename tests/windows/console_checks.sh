# Sourced by tests/windows/run.sh, whose helpers and Wine prefix it uses:
# dirhound as a command prompt uses it. The console companion dirhound.com
# (arguments, standard handles, exit status, Ctrl+C, cmd with pipes), and
# trees with commas, blanks, a leading dash and non-ASCII in their names,
# with paths beyond 260 and beyond 32,767 characters.

COM=$BUILD/dirhound.com
RECORDER=$BUILD/dirhound_record_command_line.exe
CTRL_C_DRIVER=$BUILD/dirhound_ctrl_c_driver.exe

# com ARGS...: runs the companion with stdout and stderr in files, stdin empty.
com() {
    wine "$COM" "$@" <"$WORK/empty" >"$OUT" 2>"$ERR"
    rc=$?
}

current="companion image: console subsystem, version 10.0, no DLL beyond the system's"
if [[ ! -f $COM ]]; then
    failc "$COM not built"
else
    "$MINGW-objdump" -p "$COM" >"$WORK/com-pe.txt"
    com_dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' "$WORK/com-pe.txt" | tr 'a-z' 'A-Z' | sort -u | tr '\n' ' ')
    grep -Eq '^Subsystem[[:space:]]+00000003' "$WORK/com-pe.txt" &&
        grep -Eq '^MajorSubsystemVersion[[:space:]]+10$' "$WORK/com-pe.txt" &&
        ! grep -Eq 'LIBSTDC|LIBGCC|WINPTHREAD' <<<"$com_dlls"
    expect $? "$(grep -E '^Subsystem' "$WORK/com-pe.txt") imports: $com_dlls"
fi

# Beside a stand-in dirhound.exe that records how it was started.
A=$WORK/companion-args
mkdir -p "$A"
cp "$COM" "$A/dirhound.com"
cp "$RECORDER" "$A/dirhound.exe"
export DIRHOUND_RECORD_FILE
DIRHOUND_RECORD_FILE=$(winpath "$A/record.jsonl")

current="companion: every argument reaches dirhound.exe as it was given"
args=(plain 'two words' '' 'a "quoted" word' 'trail\' 'C:\dir with blanks\' 'comma,in,it' '-leading-dash'
    "$(printf 'caf\xc3\xa9 \xe2\x82\xac')" '%PATH%' '^&|<>')
: >"$A/record.jsonl"
wine "$A/dirhound.com" "${args[@]}" <"$WORK/empty" >"$OUT" 2>"$ERR"
rc=$?
python3 - "$A/record.jsonl" "${args[@]}" <<'EOF'
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
assert len(lines) == 1, lines
got = json.loads(lines[0])
assert got == sys.argv[2:], (got, sys.argv[2:])
EOF
[[ $? == 0 && $rc == 0 ]]
expect $? "rc=$rc record=$(cat "$A/record.jsonl") err=$(cat "$ERR")"

# The stand-in ends with status 2 when it has nowhere to record: with
# arguments the companion waits and ends with that status; without, it
# starts the window and ends at once with 0, without waiting for a status.
while IFS='|' read -r what want_rc want_record args; do
    current="companion: $what"
    : >"$A/record.jsonl"
    # shellcheck disable=SC2086
    env -u DIRHOUND_RECORD_FILE wine "$A/dirhound.com" $args <"$WORK/empty" >"$OUT" 2>"$ERR"
    rc=$?
    [[ $rc == "$want_rc" && ! -s $A/record.jsonl ]]
    expect $? "rc=$rc, want $want_rc; err=$(cat "$ERR")"
    current="companion: $what, recorded"
    wine "$A/dirhound.com" $args <"$WORK/empty" >"$OUT" 2>"$ERR"
    rc=$?
    # The window is not waited for: its record may come a moment later.
    for _ in $(seq 50); do [[ -s $A/record.jsonl ]] && break; sleep 0.1; done
    [[ $rc == 0 && "$(cat "$A/record.jsonl")" == "$want_record" ]]
    expect $? "rc=$rc record=$(cat "$A/record.jsonl")"
done <<'EOF'
with arguments it waits and ends with dirhound.exe's status|2|["-x"]|-x
without arguments it starts the window and ends at once with 0|0|[]|
EOF
unset DIRHOUND_RECORD_FILE

current="companion: a missing dirhound.exe is named, status 1"
mkdir -p "$WORK/lonely"
cp "$COM" "$WORK/lonely/dirhound.com"
wine "$WORK/lonely/dirhound.com" -version <"$WORK/empty" >"$OUT" 2>"$ERR"
rc=$?
[[ $rc == 1 && ! -s $OUT && "$(cat "$ERR")" == "dirhound: cannot start "*"lonely\\dirhound.exe: "* ]]
expect $? "rc=$rc err=$(cat "$ERR")"

# The real pair from here on.
current="companion: output to a file and a pipe equals dirhound.exe's, status 0"
com -workers 3 "$WT"
com_err=$(cat "$ERR")
wine "$COM" -quiet -workers 2 "$WT" <"$WORK/empty" 2>/dev/null | cat >"$WORK/com-piped"
[[ $rc == 0 ]] && same_file "$OUT" "$WORK/want" && same_file "$WORK/com-piped" "$WORK/want" &&
    [[ $com_err =~ ^"$VERSION_LINE"$'\n'"12 matches in "[0-9.]+(ms|s)" (12 files, 7 dirs scanned, 3 workers)"$ ]]
expect $? "rc=$rc err=$com_err; diff: $(diff "$WORK/want" "$OUT" | head -5)"

while IFS='|' read -r what want_rc args; do
    current="companion: exit status of $what"
    # shellcheck disable=SC2086
    com $args
    com_out=$(cat "$OUT") com_err=$(cat "$ERR")
    # shellcheck disable=SC2086
    run $args
    [[ $rc == "$want_rc" && $com_out == "$(cat "$OUT")" && $com_err == "$(cat "$ERR")" ]]
    expect $? "rc=$rc, want $want_rc; companion err=$com_err"
done <<EOF
a usage error|1|-bogus
a missing root|1|-quiet $WT\\missing
a search that finds nothing|0|-quiet $WT nothing-like-this
--identify|0|--identify
EOF

current="companion: a write that fails ends with status 1"
if [[ -w /dev/full ]]; then
    wine "$COM" "$WT" <"$WORK/empty" >/dev/full 2>"$ERR"
    rc=$?
    [[ $rc == 1 && "$(tail -n 1 "$ERR")" == "error: write /dev/stdout: "* ]]
    expect $? "rc=$rc err=$(cat "$ERR")"
else
    skip "$current" "no /dev/full here"
fi

# cmd, as a user types it: a bare "dirhound" found on the PATH, a pipe into
# another program, the status in %ERRORLEVEL%. (Wine's findstr prints
# nothing; its more passes the lines on.)
current="cmd: bare dirhound from the PATH, a pipe into more, %ERRORLEVEL%"
C=$WORK/cmd
mkdir -p "$C/bin"
cp "$EXE" "$COM" "$C/bin/"
{
    printf '@echo off\r\n'
    printf 'set PATH=%s;%%PATH%%\r\n' "$(winpath "$C/bin")"
    printf 'dirhound -quiet %s beta | more > %s\r\n' "$WT" "$(winpath "$C/piped.txt")"
    printf 'dirhound -bogus 2> %s\r\n' "$(winpath "$C/bogus.txt")"
    printf 'echo status=%%ERRORLEVEL%%> %s\r\n' "$(winpath "$C/status.txt")"
    printf 'dirhound -quiet %s nothing-like-this\r\n' "$WT"
    printf 'echo status=%%ERRORLEVEL%%>> %s\r\n' "$(winpath "$C/status.txt")"
} >"$C/run.bat"
wine cmd /c "$(winpath "$C/run.bat")" <"$WORK/empty" >"$OUT" 2>"$ERR"
[[ "$(tr -d '\r' <"$C/piped.txt")" == "$WT\\beta.log" && "$(tr -d '\r' <"$C/status.txt")" == $'status=1\nstatus=0' ]] &&
    grep -q '^error: flag provided but not defined: -bogus' "$C/bogus.txt"
expect $? "piped=$(cat "$C/piped.txt" 2>&1) status=$(cat "$C/status.txt" 2>&1) out=$(cat "$OUT") err=$(head -c 300 "$ERR")"

# ---------------------------------------------------------------------------
# Ctrl+C in the console while the companion runs a search: the search stops
# and still writes its matches, sorted, and the summary; status 0.
current="companion: Ctrl+C stops the search, which prints its partial sorted results"
Z=$WORK/many
python3 - "$Z" <<'EOF'
import os, sys
root = sys.argv[1]
for d in range(400):
    sub = os.path.join(root, "d%03d" % d)
    os.makedirs(sub)
    for f in range(250):
        open(os.path.join(sub, "f%03d.txt" % f), "w").close()
EOF
total=$((400 * 250))
# Wine gives a console to programs started on a terminal: script(1) lends
# the driver one.
if [[ ! -f $CTRL_C_DRIVER ]]; then
    failc "$CTRL_C_DRIVER not built"
elif ! command -v script >/dev/null; then
    failc "script not found (apt-get install bsdutils)"
else
    printf -v driver_cmd '%q ' wine "$CTRL_C_DRIVER" "$(winpath "$WORK/ctrl-result")" "$(winpath "$WORK/ctrl-out")" \
        "$(winpath "$WORK/ctrl-err")" "$(winpath "$COM")" -workers 1 "$(winpath "$Z")"
    timeout 120 script -qec "$driver_cmd" /dev/null <"$WORK/empty" >"$WORK/driver-terminal.txt" 2>&1
    driver=$(tr -d '\r' <"$WORK/ctrl-result" 2>/dev/null)
    if [[ $driver == skip:* ]]; then
        skip "$current" "${driver#skip: }"
    else
        python3 - "$WORK/ctrl-out" "$WORK/ctrl-err" "$total" <<'EOF2'
import re, sys
out = open(sys.argv[1], "rb").read().decode().splitlines()
err = open(sys.argv[2], "rb").read().decode()
total = int(sys.argv[3])
m = re.search(r"\n(\d[\d,]*) matches in [0-9.]+(ms|s) \(", err)
assert m, err
n = int(m.group(1).replace(",", ""))
assert n == len(out) and 0 < n < total, (n, len(out), total)
keys = [(l.lower(), l) for l in out]
assert keys == sorted(keys), "not sorted"
EOF2
        [[ $? == 0 && $driver == "status: 0" ]]
        expect $? "driver: ${driver:-no result}; err=$(cat "$WORK/ctrl-err" 2>&1); $(wc -l <"$WORK/ctrl-out" 2>&1) lines"
    fi
fi

# ---------------------------------------------------------------------------
# Names Explorer and the command line split or misread, on a path beyond
# 260 characters, through the companion.
N=$WORK/names
nd="$N/a, b/x,y z/-lead/$(printf 'caf\xc3\xa9 \xe2\x82\xac')"
while [[ ${#nd} -lt 400 ]]; do nd="$nd/comma, and blank"; done
mkdir -p "$nd"
: >"$nd/found, it.txt"
current="companion: a path over 260 characters with commas, blanks, a leading dash and non-ASCII is found"
com -quiet "$(winpath "$N")" 'found, it.txt'
[[ $rc == 0 && "$(cat "$OUT")" == "$(winpath "$nd")\\found, it.txt" ]]
expect $? "rc=$rc out=$(head -c 300 "$OUT") err=$(cat "$ERR")"

# Beyond 32,767 characters: made element by element below open
# directories, as no path can name it. The part within the limit is read;
# the directory that crosses it counts as unreadable; no crash.
current="paths beyond 32,767 characters: counted unreadable, the rest found, no crash"
X=$WORK/deepest
python3 - "$X" <<'EOF'
import os, sys
root = sys.argv[1]
os.makedirs(root)
fd = os.open(root, os.O_RDONLY)
length = len(root)
name = "e" * 240
level = 0
while length < 33500:
    os.mkdir(name, dir_fd=fd)
    nfd = os.open(name, os.O_RDONLY, dir_fd=fd)
    os.close(fd)
    fd = nfd
    length += 1 + len(name)
    level += 1
    if level == 60:
        os.close(os.open("within.txt", os.O_CREAT | os.O_WRONLY, dir_fd=fd))
os.close(os.open("beyond.txt", os.O_CREAT | os.O_WRONLY, dir_fd=fd))
os.close(fd)
EOF
com -workers 2 "$(winpath "$X")"
python3 - "$OUT" "$ERR" "$(winpath "$X")" <<'EOF'
import re, sys
out = open(sys.argv[1], "rb").read().decode().splitlines()
err = open(sys.argv[2], "rb").read().decode()
root = sys.argv[3]
assert len(out) == 1 and out[0].endswith("\\within.txt") and 14000 < len(out[0]) < 32767, [len(l) for l in out]
assert out[0].startswith(root + "\\eeee")
m = re.search(r"\(1 file, (\d+) dirs scanned, 1 unreadable, 2 workers\)\n$", err)
assert m, err[-300:]
EOF
[[ $? == 0 && $rc == 0 ]]
expect $? "rc=$rc lines=$(wc -l <"$OUT") err=$(tail -c 300 "$ERR")"
