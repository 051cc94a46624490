#!/usr/bin/env bash
# Makes dist/Ordvale-<version>-win64.zip: ordvale.exe with the Qt and mingw runtime DLLs, the Qt
# plugins it needs, icon.ico and Qt's Chinese translations. Unzipped, it runs without installing.
# With --check, also starts the packaged program under Wine and sees it stay up.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-windows-deps.sh
source scripts/windows-env.sh
unpack_toolchain
cross_build build/windows-release -DORDVALE_BUILD_TESTS=OFF -DORDVALE_BUILD_BENCH=OFF

version=$(sed -n 's/^project(ordvale VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=Ordvale-$version-win64
stage=build/package/$name
rm -rf build/package && mkdir -p "$stage/translations" dist
cp build/windows-release/src/ordvale.exe resources/icon.ico "$stage/"
"$TOOLS/deploy.sh" "$stage"
rm -f "$stage/Qt6Test.dll"
cp "$TOOLS/qt6-mingw/translations/qtbase_zh_CN.qm" "$stage/translations/" 2>/dev/null ||
    cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$stage/translations/"
rm -f "dist/$name.zip"
(cd build/package && zip -qr "../../dist/$name.zip" "$name")
echo "dist/$name.zip"

if [ "${1:-}" = "--check" ]; then
    # Started from the unzipped package: it must come up and stay up until killed.
    check=$(mktemp -d)
    trap 'rm -rf "$check"' EXIT
    (cd "$check" && unzip -q "$OLDPWD/dist/$name.zip")
    export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 WINEQT_QPA_PLATFORM=offscreen
    (cd "$check/$name" && exec wine ordvale.exe >"$check/out.txt" 2>&1) &
    runner=$!
    sleep 15
    if ! kill -0 "$runner" 2>/dev/null; then
        echo "the packaged ordvale.exe ended early:" && cat "$check/out.txt"
        exit 1
    fi
    wineserver -k || true
    wait "$runner" 2>/dev/null || true
    grep -q "拖放功能初始化成功" "$check/out.txt" ||
        { echo "the packaged ordvale.exe did not build its window:"; cat "$check/out.txt"; exit 1; }
    echo "The packaged ordvale.exe started under Wine and built its main window."
fi
