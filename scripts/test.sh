#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a plain build and one with
# AddressSanitizer and UndefinedBehaviorSanitizer; the engine's thread tests under
# ThreadSanitizer; then the Linux package, the Windows build's tests under Wine and the Windows
# packages.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_suite() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug "$@"
    cmake --build "$dir"
    ctest --test-dir "$dir" --output-on-failure -j 2
}

run_suite build/test
run_suite build/sanitize -DORDVALE_SANITIZE=ON -DORDVALE_BUILD_BENCH=OFF
# The engine's tests that use threads, under ThreadSanitizer (the widgets are not instrumented).
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORDVALE_TSAN=ON -DORDVALE_BUILD_BENCH=OFF
cmake --build build/tsan --target core_tests
# The stores and sessions shared between threads first, in a process that has started no child:
# Qt starts children with vfork, after which the sanitizer's view of that process is unreliable.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp \
    build/tsan/tests/core_tests --gtest_filter='RuleStoreTest.*:SortSessionTest.*'
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp \
    build/tsan/tests/core_tests --gtest_filter='EngineThreads.*:ScanTest.*:HistoryTest.*'
# The window's job: a result handed from its worker to the window's thread, and a context gone
# before it came. (Qt's queue between two threads of its own is not instrumented: a context on
# a third thread is left to the plain and sanitized runs.)
cmake --build build/tsan --target gui_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp \
    build/tsan/tests/gui_tests \
    --gtest_filter='WorkJobTest.ASecond*:WorkJobTest.AJob*:WorkJobTest.AContextGone*'
# The photo and movie readers under a fuzzer, from a seed corpus.
scripts/fuzz.sh 60
echo "All tests passed (plain, sanitized and thread-sanitized builds, fuzzed readers)."

# The Linux package: built, checked by lintian, installed, run and removed.
scripts/package-linux.sh --check

# The Windows build: every test under Wine, then both packages tried under Wine.
scripts/test-windows.sh
scripts/package-windows.sh --check
