#!/usr/bin/env bash
# Makes the Windows packages from one build:
#   dist/Ordvale-<version>-win64.zip        unzipped, it runs without installing;
#   dist/Ordvale-<version>-win64-setup.exe  a per-user setup program (NSIS) with an uninstaller.
# Both hold ordvale.exe, the console program ordvale-cli.exe, the Qt and mingw runtime DLLs, the
# Qt plugins they need, libexif's DLL with its licence and source (LGPL 2.1), the notices of
# RapidJSON (MIT) and zlib (zlib licence), both compiled in, a list of the third-party components
# (THIRD_PARTY_NOTICES.txt), icon.ico, Qt's Chinese translations and the user's guide (guide\, which
# the Help menu opens).
# With --check, also tries both under Wine: the unzipped program builds its window; the setup
# installs silently, the installed programs run, the setup over a running program asks it to quit
# and replaces every file, and the silent uninstall (of a running program too) removes the program
# and keeps the user's data.
# With --build DIR, the programs come from the cross-built tree DIR (the tests' own, so that CI
# builds it once) instead of a build of their own.
# Usage: scripts/package-windows.sh [--check] [--build DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/package-options.sh
scripts/install-windows-deps.sh
source scripts/windows-env.sh
unpack_toolchain
if [ -z "$build" ]; then
    build=build/windows-release
    cross_build "$build" -DORDVALE_BUILD_TESTS=OFF -DORDVALE_BUILD_BENCH=OFF
else
    cmake --build "$build" --target ordvale ordvale-cli
fi

version=$(sed -n 's/^project(ordvale VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=Ordvale-$version-win64
stage=build/package/$name
rm -rf build/package && mkdir -p "$stage/translations" dist
cp "$build/src/ordvale.exe" "$build/src/ordvale-cli.exe" \
    resources/icon.ico "$stage/"
cp -r docs/guide "$stage/guide"
"$TOOLS/deploy.sh" "$stage"
rm -f "$stage/Qt6Test.dll"
deploy_libraries "$stage"
mkdir -p "$stage/licenses/libexif"
cp "$LIBEXIF/COPYING" "$stage/licenses/libexif/COPYING.txt"
cp "$LIBEXIF"/source/* "$stage/licenses/libexif/"
# RapidJSON (MIT) is compiled into the program: its notice goes with it.
mkdir -p "$stage/licenses/rapidjson"
cp /usr/share/doc/rapidjson-dev/copyright "$stage/licenses/rapidjson/COPYRIGHT.txt"
# zlib (zlib licence) is linked statically: its notice goes with it too.
mkdir -p "$stage/licenses/zlib"
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$stage/licenses/zlib/COPYRIGHT.txt"
cp packaging/windows/THIRD_PARTY_NOTICES.txt "$stage/"
cp "$TOOLS/qt6-mingw/translations/qtbase_zh_CN.qm" "$stage/translations/" 2>/dev/null ||
    cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$stage/translations/"

rm -f "dist/$name.zip"
(cd build/package && zip -qr "../../dist/$name.zip" "$name")
echo "dist/$name.zip"

# The uninstaller removes exactly the files and folders installed, deepest first.
nsis=build/package/nsis
mkdir -p "$nsis"
(cd "$stage" && find . -type f | sort | sed 's|^\./||; s|/|\\|g; s|.*|    Delete "$INSTDIR\\&"|') \
    >"$nsis/files.nsh"
(cd "$stage" && find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|    RMDir "$INSTDIR\\&"|') \
    >"$nsis/folders.nsh"
setup=$name-setup.exe
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$PWD/$stage" \
    -DFILES="$PWD/$nsis/files.nsh" -DFOLDERS="$PWD/$nsis/folders.nsh" -DOUTFILE="$PWD/dist/$setup" \
    packaging/windows/ordvale.nsi
echo "dist/$setup"

[ "$check" = yes ] || exit 0
exec scripts/check-windows-packages.sh "dist/$name.zip" "dist/$setup"
