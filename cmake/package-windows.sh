#!/usr/bin/env bash
# The Windows release: zorvik-VERSION-win32.zip and zorvik-VERSION-win64.zip
# in build/package/, each the install tree of its build with what a Windows
# developer needs beside it (README-windows.txt says what is where).
#   cmake/package-windows.sh [32|64|all]     (./run windows package)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
which=${1:-all}
version=$(sed -n 's/^project(zorvik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package: no version in CMakeLists.txt" >&2; exit 1; }
out=$root/build/package
mkdir -p "$out"

package() {
    local bits=$1 build=$root/build/windows$1
    local name=zorvik-$version-win$bits
    local stage=$out/$name
    [ -f "$build/CMakeCache.txt" ] || cmake --preset "windows$bits" >/dev/null
    cmake --build --preset "windows$bits" --target zorvik_installed \
        > "$out/build$bits.log" || { cat "$out/build$bits.log" >&2; exit 1; }
    rm -rf "$stage" "$out/$name.zip"
    cmake --install "$build" --prefix "$stage" --strip >/dev/null
    cp "$build/zorvikdcmp.lib" "$build/encoder/zorvikenc.lib" "$stage/lib/"
    cp "$build/zorvikdcmp-decorated.def" "$stage/lib/zorvikdcmp.def"
    cp "$build/zorvikenc.def" "$stage/lib/zorvikenc.def"
    mkdir -p "$stage/doc" "$stage/licences"
    mandoc -T html tools/zorvik/zorvik.1 > "$stage/doc/zorvik.html"
    mandoc -T ascii tools/zorvik/zorvik.1 | col -b > "$stage/doc/zorvik.txt"
    # The project's own licence where the tree has one, and the notices of
    # the MinGW-w64 and GCC runtime that is linked into the binaries.
    for f in LICENSE LICENSE.txt COPYING; do
        [ -f "$f" ] && cp "$f" "$stage/licences/zorvik-$f.txt"
    done
    cp /usr/share/doc/mingw-w64-common/copyright "$stage/licences/mingw-w64.txt"
    cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licences/gcc-runtime.txt"
    sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$([ "$bits" = 32 ] && echo 32-bit x86 || echo 64-bit x64)/" \
        cmake/README-windows.txt > "$stage/README-windows.txt"
    # Text files end their lines in CR LF: Notepad before Windows 10 shows
    # a file of bare LFs as one line.
    find "$stage" -name '*.txt' -exec sed -i 's/\r*$/\r/' {} +
    # Nothing of this machine's paths may be left in what is shipped.
    if grep -rlF "$root" "$stage" >/dev/null; then
        echo "package: build paths in $(grep -rlF "$root" "$stage" | tr '\n' ' ')" >&2
        exit 1
    fi
    (cd "$out" && TZ=UTC find "$name" -exec touch -d @0 {} + && zip -qrX "$name.zip" "$name")
    echo "$out/$name.zip"
}

case "$which" in
    32|64) package "$which" ;;
    all) package 32; package 64 ;;
    *) echo "usage: cmake/package-windows.sh [32|64|all]" >&2; exit 2 ;;
esac
