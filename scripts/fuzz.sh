#!/usr/bin/env bash
# Builds the fuzz target with clang and libFuzzer and runs it for SECONDS (default 60) from a
# seed corpus of well-formed photos and movies; a crash, a hang, a leak or a read outside the
# file fails it, leaving the input that did it in build/fuzz/.
# With --build-only, it only builds the target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh clang libclang-rt-14-dev
seconds=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORDVALE_FUZZ=ON -DORDVALE_BUILD_TESTS=OFF -DORDVALE_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz --target media_fuzz
[ "$seconds" != --build-only ] || exit 0
corpus=build/fuzz/corpus
rm -rf "$corpus" && mkdir -p "$corpus"
build/fuzz/tests/fuzz/media_fuzz --write-seeds "$corpus"
cd build/fuzz
QT_QPA_PLATFORM=offscreen tests/fuzz/media_fuzz corpus -max_total_time="$seconds" -timeout=5 \
    -rss_limit_mb=1024 -print_final_stats=1 2>&1 | tail -n 12
echo "Fuzzed the photo and movie readers for $seconds s: no crash."
