#!/usr/bin/env bash
# Installs what is missing, cross-builds the program and its tests for Windows and runs every test
# program under Wine with a Chinese system locale (code page 936), then the engine tests once more
# with a Western one (code page 1252).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-windows-deps.sh
source scripts/windows-env.sh
unpack_toolchain
cross_build build/windows -DORDVALE_BUILD_TESTS=ON -DORDVALE_BUILD_BENCH=OFF
tests=build/windows/tests
"$TOOLS/deploy.sh" "$tests" "$tests/icon_tests" build/windows/src
deploy_libraries "$tests" "$tests/icon_tests" build/windows/src

# A second Linux file system as drive D:, so that a move really crosses volumes.
second=$(mktemp -d /dev/shm/ordvale-wine-XXXXXX)
trap 'rm -rf "$second"' EXIT
ln -sfn "$second" "$WINEPREFIX/dosdevices/d:"
export ORDVALE_SECOND_VOLUME='D:\'

failed=0
run() {  # run LANG EXE [ARGS]
    local start=$SECONDS
    echo "== $2 ($1)"
    if ! timeout 1200 "$TOOLS/run-tests.sh" "$@" --gtest_brief=1; then
        echo "FAILED: $2 ($1)"
        failed=1
    fi
    echo "== $2 ($1): $((SECONDS - start)) s"
}
run zh_CN.UTF-8 "$tests/core_tests.exe"
run zh_CN.UTF-8 "$tests/gui_tests.exe"
run zh_CN.UTF-8 "$tests/app_tests.exe"
run zh_CN.UTF-8 "$tests/icon_tests/icon_tests.exe"
run en_US.UTF-8 "$tests/core_tests.exe" --gtest_filter=-ClassifyPropertyTest.*
wineserver -k || true
[ "$failed" -eq 0 ] || exit 1
echo "All Windows tests passed under Wine (code pages 936 and 1252)."
