# Sourced by the package tests: named checks, counted, and the closing line
# "N passed, N failed".
passed=0
failed=0

# check WHAT COMMAND...: one check, passed when the command succeeds.
check() {
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1)); echo "ok   $what"
    else
        failed=$((failed + 1)); echo "FAIL $what"
    fi
}

# same GOT WANT: equal texts, or both shown.
same() { [ "$1" = "$2" ] || { printf '     got:  %q\n     want: %q\n' "$1" "$2"; return 1; }; }

# finish: the closing line; the status tells whether every check passed.
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" = 0 ]
}
