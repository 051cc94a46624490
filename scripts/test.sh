#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: a plain build and one with
# AddressSanitizer and UndefinedBehaviorSanitizer; the engine's thread tests under
# ThreadSanitizer; a minute of fuzzing of the photo and movie readers; the Linux package made from
# the plain build; the Windows build's tests under Wine and the Windows packages made from that
# build.
# Three lines of work run side by side (Linux, sanitizers, Windows), each part after the one it
# needs. The console gets one line when a part starts and one when it ends, with its time; each
# part's output goes to build/logs/PART.log. A failing part prints its log, the other parts are
# stopped, and the whole fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang libclang-rt-14-dev dpkg-dev lintian desktop-file-utils appstream
scripts/install-windows-deps.sh

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
jobs=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs CTEST_PARALLEL_LEVEL=$jobs
logs=build/logs
rm -rf "$logs" && mkdir -p "$logs"
begin=$SECONDS

clock() {
    local t=$((SECONDS - begin))
    printf '%02d:%02d' $((t / 60)) $((t % 60))
}

# part NAME COMMAND...: runs one part, its output in its log.
part() {
    local name=$1 start=$SECONDS
    shift
    echo "[$(clock)] $name ..."
    if "$@" >"$logs/$name.log" 2>&1; then
        echo "[$(clock)] $name: ok in $((SECONDS - start)) s"
        return 0
    fi
    {
        echo "---- $logs/$name.log (last 300 lines) ----"
        tail -n 300 "$logs/$name.log"
        echo "---- end of $logs/$name.log ----"
        echo "[$(clock)] FAILED: $name after $((SECONDS - start)) s"
    } >&2
    return 1
}

# The parts below run as the condition of part's "if", where "set -e" does not hold: each
# step is chained to the one before.
configure() {  # configure DIR [cmake options...]
    local dir=$1
    shift
    # Line tables are all that is read of the debug information here (sanitizer reports).
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 "$@"
}

# Builds run below the tests, so that a test's timing never depends on a compiler beside it; the
# lines' builds in the order they are needed: the plain build first, the sanitizers' last.
niced() {  # niced LEVEL COMMAND...
    local level=$1
    shift
    (renice -n "$level" -p "$BASHPID" >/dev/null && "$@")
}

build_tree() {  # build_tree DIR [cmake options...]
    configure "$@" && cmake --build "$1"
}

# The engine's tests, and the window's job alone: the widgets are not instrumented.
tsan_build() {
    configure build/tsan -DORDVALE_TSAN=ON -DORDVALE_BUILD_BENCH=OFF &&
        cmake --build build/tsan --target core_tests gui_tests
}

tsan_tests() {
    local options=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp
    # The stores and sessions shared between threads first, in a process that has started no
    # child: Qt starts children with vfork, after which the sanitizer's view of that process is
    # unreliable.
    TSAN_OPTIONS=$options build/tsan/tests/core_tests --gtest_filter='RuleStoreTest.*:SortSessionTest.*' &&
        TSAN_OPTIONS=$options build/tsan/tests/core_tests \
            --gtest_filter='EngineThreads.*:ScanTest.*:HistoryTest.*' &&
        # The window's job: a result handed from its worker to the window's thread, and a context
        # gone before it came. (Qt's queue between two threads of its own is not instrumented: a
        # context on a third thread is left to the plain and sanitized runs.)
        TSAN_OPTIONS=$options build/tsan/tests/gui_tests \
            --gtest_filter='WorkJobTest.ASecond*:WorkJobTest.AJob*:WorkJobTest.AContextGone*'
}

windows_build() {
    source scripts/windows-env.sh &&
        unpack_toolchain &&
        cross_build build/windows -DORDVALE_BUILD_TESTS=ON -DORDVALE_BUILD_BENCH=OFF
}

# The plain build's tests, then the Linux package from that build: built, checked by lintian,
# installed, run and removed.
linux_line() {
    part plain-build niced 2 build_tree build/test
    part plain-tests ctest --test-dir build/test --output-on-failure
    part linux-package scripts/package-linux.sh --check --build build/test
}

# The sanitizer builds and their tests: the longest to build, and nothing waits for them.
sanitizer_line() {
    part sanitize-build niced 6 build_tree build/sanitize -DORDVALE_SANITIZE=ON \
        -DORDVALE_BUILD_BENCH=OFF
    part sanitize-tests ctest --test-dir build/sanitize --output-on-failure
    part tsan-build niced 6 tsan_build
    part tsan-tests tsan_tests
    part fuzz-build niced 6 scripts/fuzz.sh --build-only
    part fuzz scripts/fuzz.sh 60
}

# Every Windows test program under Wine, then both packages from the same build, tried under Wine.
windows_line() {
    part windows-build niced 4 windows_build
    part windows-tests scripts/test-windows.sh
    part windows-packages scripts/package-windows.sh --check --build build/windows
}

# Each line in a process group of its own, so that a failure can stop the others whole.
set -m
lines=()
stop_lines() {
    for pid in "${lines[@]}"; do
        kill -- "-$pid" 2>/dev/null || true
    done
}
trap stop_lines EXIT
trap 'exit 1' INT TERM
linux_line &
lines+=($!)
sanitizer_line &
lines+=($!)
windows_line &
lines+=($!)
for _ in "${lines[@]}"; do
    if ! wait -n; then
        echo "[$(clock)] Stopped: a part failed (see above)." >&2
        exit 1
    fi
done
trap - EXIT
echo "[$(clock)] All tests passed: plain, sanitized and thread-sanitized builds, fuzzed readers," \
    "the Linux package, the Windows tests under Wine (code pages 936 and 1252), both Windows packages."
