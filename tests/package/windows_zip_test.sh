#!/usr/bin/env bash
# The Windows release archive: exactly the two programs that the Windows
# tests ran (dirhound.exe and its console companion dirhound.com) and a short
# text on running them, with Windows line ends.
#
#   tests/package/windows_zip_test.sh BUILD-WINDOWS-DIR
set -u
build=$1
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
zip=$build/dirhound-$version-windows-x64.zip
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

check "version 1.2.0 in the archive's name" test "$version" = 1.2.0
check "archive exists" test -f "$zip"
check "archive holds dirhound.com, dirhound.exe and README.txt only" \
    test "$(unzip -Z1 "$zip" 2>/dev/null | sort | tr '\n' ' ')" = "README.txt dirhound.com dirhound.exe "
unzip -q "$zip" -d "$tmp" 2>/dev/null
check "the executable is the one built and tested" cmp -s "$tmp/dirhound.exe" "$build/dirhound.exe"
check "the companion is the one built and tested" cmp -s "$tmp/dirhound.com" "$build/dirhound.com"
check "the text ends every line in CR LF" \
    test "$(grep -c $'\r$' "$tmp/README.txt")" = "$(wc -l <"$tmp/README.txt")"
check "the text names the version" grep -q "dirhound $version for 64-bit Windows" "$tmp/README.txt"
check "the text says how to get the manual" grep -q 'dirhound --help' "$tmp/README.txt"
check "the text says what starts the window" grep -q 'without arguments' "$tmp/README.txt"
check "the text names the companion" grep -q 'dirhound.com' "$tmp/README.txt"
finish
