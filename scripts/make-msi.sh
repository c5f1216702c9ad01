#!/usr/bin/env bash
# Builds the Windows installer from packaging/windows/dirhound.wxs with wixl
# (Debian package wixl) and finishes it with msibuild (package msitools):
#
#   scripts/make-msi.sh BIN-DIR VERSION OUTPUT.msi
#
# BIN-DIR holds dirhound.exe and dirhound.com. wixl has no Environment
# element and places a custom action's "After" at the end of the sequence,
# so msibuild adds what the source cannot say:
#   - the Environment table row that appends the install folder to the
#     user's PATH, removed again on uninstall ("=-PATH", "[~];[INSTALLDIR]"),
#     with the standard actions that write and remove it;
#   - the Apps & features install location set before the product is
#     registered.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
die() { printf 'make-msi: %s\n' "$*" >&2; exit 1; }

[[ $# == 3 ]] || die "usage: scripts/make-msi.sh BIN-DIR VERSION OUTPUT.msi"
bin=$1 version=$2 out=$3
command -v wixl >/dev/null || die "wixl not found (apt-get install wixl)"
command -v msibuild >/dev/null || die "msibuild not found (apt-get install msitools)"
for f in dirhound.exe dirhound.com; do
    [[ -f $bin/$f ]] || die "$bin/$f not found"
done

# wixl takes file names relative to the source's folder only: the source,
# the programs and the icon go into one staging folder.
out=$(realpath -m "$out")
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$ROOT/packaging/windows/dirhound.wxs" "$ROOT/resources/dirhound.ico" "$bin/dirhound.exe" "$bin/dirhound.com" "$stage/"
rm -f "$out"
(cd "$stage" && wixl -a x64 -D Version="$version" -D BinDir=. -D IconFile=dirhound.ico -o "$out" dirhound.wxs)

q() { msibuild "$out" -q "$1"; }
q 'CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)'
q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`) VALUES ('UserPath', '=-PATH', '[~];[INSTALLDIR]', 'PathEntry')"
q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('RemoveEnvironmentStrings', 3300)"
q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteEnvironmentStrings', 5200)"
q "UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 1001 WHERE \`Action\` = 'SetInstallLocation'"
