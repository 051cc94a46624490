# Sourced by the Windows scripts: unpacks the shared tool chain once and cross-builds the project.
# Sets TOOLS (the unpacked tool chain) and WINEPREFIX.
TOOLCHAIN_ARCHIVE=${TOOLCHAIN_ARCHIVE:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/shared/windows/qt6-mingw-6.4.2.tar.xz}
LIBEXIF_ARCHIVE=${LIBEXIF_ARCHIVE:-$(dirname "$TOOLCHAIN_ARCHIVE")/libexif-0.6.24-mingw.tar.xz}
TOOLS=$PWD/build/wintools
LIBEXIF=$TOOLS/libexif-0.6.24-mingw
export WINEPREFIX=$TOOLS/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

unpack_toolchain() {
    if [ ! -f "$TOOLS/.unpacked" ] || [ "$TOOLCHAIN_ARCHIVE" -nt "$TOOLS/.unpacked" ]; then
        # Chained: a caller's "set -e" may not hold here, and a half-unpacked tool chain is never
        # marked as unpacked.
        rm -rf "$TOOLS" && mkdir -p "$TOOLS" && tar -xJf "$TOOLCHAIN_ARCHIVE" -C "$TOOLS" &&
            touch "$TOOLS/.unpacked" || return 1
    fi
    if [ ! -f "$LIBEXIF/.unpacked" ] || [ "$LIBEXIF_ARCHIVE" -nt "$LIBEXIF/.unpacked" ]; then
        rm -rf "$LIBEXIF" && tar -xJf "$LIBEXIF_ARCHIVE" -C "$TOOLS" && touch "$LIBEXIF/.unpacked" ||
            return 1
    fi
    # RapidJSON is headers only: Debian's, copied where the cross tool chain looks for nothing else.
    if [ ! -f "$TOOLS/rapidjson/include/rapidjson/document.h" ]; then
        mkdir -p "$TOOLS/rapidjson/include" && cp -r /usr/include/rapidjson "$TOOLS/rapidjson/include/" ||
            return 1
    fi
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i >/dev/null 2>&1 || true
        wineserver -w
    fi
}

cross_build() {  # cross_build DIR [cmake options...]
    local dir=$1
    shift
    PKG_CONFIG_LIBDIR= PKG_CONFIG_PATH="$LIBEXIF/lib/pkgconfig" cmake -G Ninja -S . -B "$dir" \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLS/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_PREFIX_PATH="$TOOLS/qt6-mingw;$TOOLS/gtest-mingw;$TOOLS/nlohmann-mingw" \
        -DRAPIDJSON_INCLUDE_DIR="$TOOLS/rapidjson/include" "$@" >/dev/null
    cmake --build "$dir"
}

# Puts the libraries the program links besides Qt (libexif) beside executables.
deploy_libraries() {  # deploy_libraries DIR...
    for dir in "$@"; do
        cp "$LIBEXIF/bin/libexif-12.dll" "$dir/"
    done
}
