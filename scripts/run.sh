#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DORDVALE_BUILD_TESTS=OFF -DORDVALE_BUILD_BENCH=OFF
cmake --build build/release
exec build/release/src/ordvale
