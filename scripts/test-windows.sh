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

# The programs run in lanes side by side (two; four on eight cores or more), one after another in
# each lane. Each lane has a Wine prefix of its own (its registry, its %TEMP%) and a second Linux
# file system of its own as drive D:, so that a move really crosses volumes. Each program's output
# is printed whole, in the order below, once all have ended.
lanes=2
[ "$(nproc)" -ge 8 ] && lanes=4
out=build/windows/wine-runs
rm -rf "$out" && mkdir -p "$out"
# The prefix is copied at rest: a server left by an earlier run (its services keep it up) ends.
wineserver -k 2>/dev/null || true
timeout 60 wineserver -w
prefixes=("$WINEPREFIX")
for lane in $(seq 1 $((lanes - 1))); do
    # Wine's own files linked (they are only read), the registry and the users' folders copied.
    copy=$WINEPREFIX-$lane
    rm -rf "$copy" && cp -al "$WINEPREFIX" "$copy"
    rm -rf "$copy"/*.reg "$copy/drive_c/users"
    cp -a "$WINEPREFIX"/*.reg "$copy/"
    cp -a "$WINEPREFIX/drive_c/users" "$copy/drive_c/"
    prefixes+=("$WINEPREFIX-$lane")
done
seconds=()
end_lanes() {
    for prefix in "${prefixes[@]}"; do
        WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    done
    rm -rf "${seconds[@]}"
}
trap end_lanes EXIT
trap 'exit 1' INT TERM
for prefix in "${prefixes[@]}"; do
    second=$(mktemp -d /dev/shm/ordvale-wine-XXXXXX)
    seconds+=("$second")
    ln -sfn "$second" "$prefix/dosdevices/d:"
done
export ORDVALE_SECOND_VOLUME='D:\'

# The longest first: with two lanes both engine runs share one lane, the window's tests the other.
runs=(
    "zh_CN.UTF-8 $tests/core_tests.exe"
    "zh_CN.UTF-8 $tests/gui_tests.exe"
    "en_US.UTF-8 $tests/core_tests.exe --gtest_filter=-ClassifyPropertyTest.*"
    "zh_CN.UTF-8 $tests/app_tests.exe"
    "zh_CN.UTF-8 $tests/icon_tests/icon_tests.exe"
)
run() {  # run NUMBER LANG EXE [ARGS]: one program, its output in $out/NUMBER.txt
    local number=$1 start=$SECONDS
    shift
    {
        echo "== $2 ($1)"
        if ! timeout 1200 "$TOOLS/run-tests.sh" "$@" --gtest_brief=1; then
            echo "FAILED: $2 ($1)"
            touch "$out/failed"
        fi
        echo "== $2 ($1): $((SECONDS - start)) s"
    } >"$out/$number.txt" 2>&1
}
lane_runs() {  # lane_runs LANE: every lanes-th program, from the LANE-th on
    export WINEPREFIX=${prefixes[$1]}
    local words
    for number in $(seq "$1" "$lanes" $((${#runs[@]} - 1))); do
        read -ra words <<<"${runs[$number]}"
        run "$number" "${words[@]}"
    done
}
pids=()
for lane in $(seq 0 $((lanes - 1))); do
    lane_runs "$lane" &
    pids+=($!)
done
wait "${pids[@]}"
for number in $(seq 0 $((${#runs[@]} - 1))); do
    cat "$out/$number.txt"
done
[ ! -e "$out/failed" ] || exit 1
echo "All Windows tests passed under Wine (code pages 936 and 1252)."
