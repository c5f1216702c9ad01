#!/usr/bin/env bash
# Cross-builds the Windows executable, build-windows/dirhound.exe, with
# MinGW-w64 (Debian package g++-mingw-w64-x86-64-posix; wine to run it).
#
# The first run prepares the cross-built dependencies in build-windows-deps/
# and keeps them there; later runs only build dirhound:
#   - RE2 and utf8proc: Debian's source packages, fetched with
#     `apt-get source --download-only` through a private deb-src copy of the
#     system's sources list, built as static libraries;
#   - nlohmann-json: header-only, copied from the installed Debian package
#     (nlohmann-json3-dev) together with its relocatable CMake files.
#
# It then makes, in build-windows/, the release archive
# dirhound-<version>-windows-x64.zip: dirhound.exe, its console companion
# dirhound.com and README.txt, a short text on running them (from
# packaging/windows/README.txt, with Windows line ends); and beside it the
# installer dirhound-<version>-windows-x64.msi (scripts/make-msi.sh: wixl).
#
# Usage: scripts/build-windows.sh [--deps-only] [extra cmake -D options...]
# Environment: DIRHOUND_WINDOWS_DEPS (prefix of the dependencies),
#              DIRHOUND_WINDOWS_BUILD (build directory).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DEPS_DIR=${DIRHOUND_WINDOWS_DEPS_DIR:-$ROOT/build-windows-deps}
PREFIX=${DIRHOUND_WINDOWS_DEPS:-$DEPS_DIR/prefix}
BUILD=${DIRHOUND_WINDOWS_BUILD:-$ROOT/build-windows}
TOOLCHAIN=$ROOT/cmake/mingw-w64.cmake
# Bump when the way the dependencies are built changes.
DEPS_STAMP=$PREFIX/.deps-ready-3
JOBS=$(nproc 2>/dev/null || echo 2)

DEPS_ONLY=0
if [[ ${1:-} == --deps-only ]]; then
    DEPS_ONLY=1
    shift
fi

say() { printf '== [%ss] %s\n' "$SECONDS" "$*" >&2; }
die() { printf 'build-windows: %s\n' "$*" >&2; exit 1; }

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-windres cmake ninja flock; do
    command -v "$tool" >/dev/null ||
        die "$tool not found (scripts/bootstrap.sh deps test installs it: see scripts/packages.txt)"
done
command -v zip >/dev/null || die "zip not found (apt-get install zip)"
command -v wixl >/dev/null || die "wixl not found (apt-get install wixl)"
command -v msibuild >/dev/null || die "msibuild not found (apt-get install msitools)"
[[ -d /usr/include/nlohmann && -d /usr/share/cmake/nlohmann_json ]] ||
    die "nlohmann-json headers not found (apt-get install nlohmann-json3-dev)"

# Downloads the named Debian source packages into the current directory.
fetch_sources() {
    local apt_dir
    apt_dir=$(mktemp -d)
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/archives/partial"
    : >"$apt_dir/sources.list"
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f $f ]] && sed -n 's/^deb[[:space:]]/deb-src /p' "$f" >>"$apt_dir/sources.list"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [[ -f $f ]] && sed 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
    done
    local opts=(
        -o "Dir::Etc::SourceList=$apt_dir/sources.list"
        -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
        -o "Dir::State::Lists=$apt_dir/lists"
        -o "Dir::Cache::Archives=$apt_dir/archives"
        -o "APT::Sandbox::User=root"
    )
    apt-get "${opts[@]}" -qq update
    apt-get "${opts[@]}" -qq source --download-only "$@"
    rm -rf "$apt_dir"
}

# Configures, builds and installs one CMake project into the prefix.
cmake_install() {
    local src=$1 name=$2
    shift 2
    cmake -S "$src" -B "$DEPS_DIR/build-$name" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
        -DDIRHOUND_WINDOWS_DEPS="$PREFIX" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" \
        -DCMAKE_INSTALL_LIBDIR=lib \
        -DBUILD_SHARED_LIBS=OFF \
        "$@" >"$DEPS_DIR/build-$name.log"
    cmake --build "$DEPS_DIR/build-$name" -j "$JOBS" >>"$DEPS_DIR/build-$name.log"
    cmake --install "$DEPS_DIR/build-$name" >>"$DEPS_DIR/build-$name.log"
}

build_deps() {
    [[ -f /usr/share/unicode/UnicodeData.txt ]] ||
        die "Unicode data not found (apt-get install unicode-data), needed for RE2's tables"
    python3 -c 'import six' 2>/dev/null || die "python3-six not found (apt-get install python3-six)"
    command -v perl >/dev/null || die "perl not found"
    say "preparing the cross-built dependencies in $DEPS_DIR (once)"
    rm -rf "$DEPS_DIR/src" "$PREFIX"
    mkdir -p "$DEPS_DIR/src" "$PREFIX/lib/pkgconfig" "$PREFIX/include" "$PREFIX/share/cmake"
    cd "$DEPS_DIR/src"
    fetch_sources re2 utf8proc
    local tarball
    for tarball in re2_*.orig.tar.* utf8proc_*.orig.tar.*; do
        tar xf "$tarball"
    done
    local re2_src utf8proc_src
    re2_src=$(find . -maxdepth 1 -type d -name 're2-*' | head -1)
    utf8proc_src=$(find . -maxdepth 1 -type d -name 'utf8proc-*' | head -1)
    [[ -n $re2_src && -n $utf8proc_src ]] || die "unexpected source layout in $DEPS_DIR/src"

    say "RE2 ($re2_src)"
    # Debian's source drops RE2's generated tables; they are made again from
    # the scripts, reading the Unicode data of Debian's unicode-data package
    # as Debian's own build does.
    sed -i 's|^_UNICODE_DIR = .*|_UNICODE_DIR = "/usr/share/unicode"|' "$re2_src/re2/unicode.py"
    perl "$re2_src/re2/make_perl_groups.pl" >"$re2_src/re2/perl_groups.cc"
    (cd "$re2_src/re2" && python3 make_unicode_casefold.py >unicode_casefold.cc &&
        python3 make_unicode_groups.py >unicode_groups.cc)
    cmake_install "$re2_src" re2 -DRE2_BUILD_TESTING=OFF
    # RE2's CMake installs no pkg-config file; the build looks for one.
    cat >"$PREFIX/lib/pkgconfig/re2.pc" <<EOF
prefix=$PREFIX
includedir=\${prefix}/include
libdir=\${prefix}/lib

Name: re2
Description: RE2 regular expression library (static, MinGW-w64)
Version: ${re2_src#./re2-}
Cflags: -I\${includedir}
Libs: -L\${libdir} -lre2
EOF

    say "utf8proc ($utf8proc_src)"
    cmake_install "$utf8proc_src" utf8proc -DUTF8PROC_ENABLE_TESTING=OFF
    # The header declares dllimport unless UTF8PROC_STATIC is set.
    cat >"$PREFIX/lib/pkgconfig/libutf8proc.pc" <<EOF
prefix=$PREFIX
includedir=\${prefix}/include
libdir=\${prefix}/lib

Name: libutf8proc
Description: UTF-8 processing library (static, MinGW-w64)
Version: ${utf8proc_src#./utf8proc-}
Cflags: -DUTF8PROC_STATIC -I\${includedir}
Libs: -L\${libdir} -lutf8proc
EOF

    say "nlohmann-json (headers of the installed Debian package)"
    cp -r /usr/include/nlohmann "$PREFIX/include/"
    cp -r /usr/share/cmake/nlohmann_json "$PREFIX/share/cmake/"

    rm -rf "$DEPS_DIR"/build-re2 "$DEPS_DIR"/build-utf8proc
    touch "$DEPS_STAMP"
}

start=$SECONDS
# One preparation at a time: runs in other clones may share the cache.
mkdir -p "$DEPS_DIR"
exec 9>"$DEPS_DIR/.lock"
flock 9
if [[ ! -f $DEPS_STAMP ]]; then
    build_deps
    say "dependencies ready in $((SECONDS - start)) s"
fi
exec 9>&-
[[ $DEPS_ONLY == 1 ]] && exit 0

say "building $BUILD/dirhound.exe and dirhound.com"
cmake -S "$ROOT" -B "$BUILD" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DDIRHOUND_WINDOWS_DEPS="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release \
    -DDIRHOUND_TESTS=OFF \
    "$@" >/dev/null
cmake --build "$BUILD" -j "$JOBS"
say "built $BUILD/dirhound.exe in $((SECONDS - start)) s"

# The release archive: the two programs and a short text on running them.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
[[ -n $version ]] || die "no project version in $BUILD/CMakeCache.txt"
zip_file=$BUILD/dirhound-$version-windows-x64.zip
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$BUILD/dirhound.exe" "$BUILD/dirhound.com" "$stage/"
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$ROOT/packaging/windows/README.txt" >"$stage/README.txt"
rm -f "$zip_file"
(cd "$stage" && zip -q -X "$zip_file" dirhound.exe dirhound.com README.txt)
say "made $zip_file"

# The installer, beside the archive.
msi_file=$BUILD/dirhound-$version-windows-x64.msi
"$ROOT/scripts/make-msi.sh" "$BUILD" "$version" "$msi_file"
say "made $msi_file"
