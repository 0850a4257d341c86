#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the whole suite,
# the core suite again under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# fuzz targets for a bounded number of runs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/.."
"$here/setup.sh"

jobs=$(nproc)
source "$here/services.sh"
start_services
trap stop_services EXIT

echo "== build"
KRYZEL_BUILD_DIR=build "$here/build.sh" -DKRYZEL_BUILD_TESTS=ON
echo "== tests"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== core tests under sanitizers"
KRYZEL_BUILD_DIR=build-asan "$here/build.sh" -DKRYZEL_BUILD_GUI=OFF -DKRYZEL_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -L core

if [ -n "$(find fuzz -mindepth 2 -name CMakeLists.txt 2>/dev/null)" ]; then
  echo "== fuzz targets"
  KRYZEL_BUILD_DIR=build-fuzz "$here/build.sh" -DKRYZEL_BUILD_GUI=OFF -DKRYZEL_BUILD_TESTS=OFF \
    -DKRYZEL_BUILD_BENCH=OFF -DKRYZEL_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
  ctest --test-dir build-fuzz --output-on-failure -j"$jobs" -L fuzz
fi
