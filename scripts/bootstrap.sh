#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine, builds dirhound, then
# either runs it or runs every test.
#
#   scripts/bootstrap.sh run [dirhound arguments...]
#   scripts/bootstrap.sh test
#   scripts/bootstrap.sh deps GROUP...    only install and check (groups of
#                                         scripts/packages.txt: build test bench fuzz)
#
# What each group needs is the table in scripts/packages.txt: a check (a
# command, a file, a pkg-config or Python module) and the package that
# brings it. Packages are installed for the checks that fail; then every
# check must pass, or the script stops and names the package.
set -euo pipefail

cd "$(dirname "$0")/.."
mode=${1:-run}
shift || true

case "$mode" in
  run) groups=(build) ;;
  test) groups=(build test) ;;
  deps)
    groups=("$@")
    [ ${#groups[@]} -gt 0 ] || { echo "usage: scripts/bootstrap.sh deps GROUP..." >&2; exit 2; }
    ;;
  *)
    echo "usage: scripts/bootstrap.sh run [args...] | test | deps GROUP..." >&2
    exit 2
    ;;
esac

# "check package note" of each row of the chosen groups.
rows() {
  awk -v groups=" ${groups[*]} " '!/^[[:space:]]*(#|$)/ && index(groups, " " $1 " ") {
      note = ""; for (i = 4; i <= NF; i++) note = note (i > 4 ? " " : "") $i
      print $2, $3, note }' scripts/packages.txt
}
present() {
  case "$1" in
    /*) compgen -G "$1" >/dev/null ;;
    pkg-config:*) command -v pkg-config >/dev/null && pkg-config --exists "${1#pkg-config:}" ;;
    python3:*) command -v python3 >/dev/null && python3 -c "import ${1#python3:}" 2>/dev/null ;;
    *'>='*)
      local have
      command -v "${1%%>=*}" >/dev/null || return 1
      have=$("${1%%>=*}" --version 2>/dev/null | grep -oE '[0-9]+(\.[0-9]+)+' | head -n 1)
      [ -n "$have" ] && dpkg --compare-versions "$have" ge "${1#*>=}"
      ;;
    *) command -v "$1" >/dev/null ;;
  esac
}

[ -n "$(rows)" ] || { echo "bootstrap: no rows for groups: ${groups[*]}" >&2; exit 2; }

missing=()
while read -r check package _; do
  if ! present "$check" && [[ " ${missing[*]} " != *" $package "* ]]; then
    missing+=("$package")
  fi
done < <(rows)

if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}" >&2
  SUDO=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "bootstrap: run as root, or install sudo" >&2; exit 1; }
    SUDO=(sudo)
  fi
  # Waits for another apt run on the machine instead of failing on its lock.
  apt=("${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900)
  # A failed install is reported below, check by check.
  "${apt[@]}" update -qq || true
  "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >&2 ||
    echo "bootstrap: apt-get install failed" >&2
  echo "bootstrap: packages installed in ${SECONDS} s" >&2
fi

failed=0
while read -r check package note; do
  if ! present "$check"; then
    echo "bootstrap: $check is missing: install the package $package (apt-get install $package)${note:+; $note}" >&2
    failed=1
  fi
done < <(rows)
[ $failed = 0 ] || exit 1
[ "$mode" = deps ] && exit 0

started=$SECONDS
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
echo "bootstrap: built in $((SECONDS - started)) s" >&2

case "$mode" in
  run) exec build/dirhound "$@" ;;
  test) exec scripts/run-tests.sh ;;
esac
