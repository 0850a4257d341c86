#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the whole suite,
# the core suite again under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# fuzz targets for a bounded number of runs. A test that does not run (no display, no card
# rig, a skipped case) fails the run; KRYZEL_ALLOW_SKIPS=1 allows skips on a developer's
# machine.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/.."
# Debian keeps pcscd, mkfs.ext4 and mount in the system folders, off a plain user's PATH.
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"
"$here/setup.sh"

jobs=$(nproc)
source "$here/services.sh"
start_services
trap stop_services EXIT
if [ "${KRYZEL_ALLOW_SKIPS:-}" != 1 ]; then
  [ -n "${DISPLAY:-}" ] || { echo "no X display: the X11 and process tests cannot run" >&2; exit 1; }
  for rig in card-rig.sh mount-rig.sh; do
    "$here/$rig" check >/dev/null || { "$here/$rig" check >&2; exit 1; }
  done
fi

# Runs ctest with the given arguments, then fails when any test did not run.
run_ctest() {
  local junit status=0
  junit="$(mktemp --suffix=.xml)"
  ctest --output-on-failure -j"$jobs" --output-junit "$junit" \
    --test-output-size-passed 10000000 --test-output-size-failed 10000000 "$@" || status=$?
  [ "$status" -ne 0 ] || python3 "$here/check-skips.py" "$junit" || status=$?
  rm -f "$junit"
  return "$status"
}

echo "== build"
KRYZEL_BUILD_DIR=build "$here/build.sh" -DKRYZEL_BUILD_TESTS=ON
echo "== tests"
run_ctest --test-dir build

echo "== core tests under sanitizers"
KRYZEL_BUILD_DIR=build-asan "$here/build.sh" -DKRYZEL_BUILD_GUI=OFF -DKRYZEL_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest --test-dir build-asan -L core

if [ -n "$(find fuzz -mindepth 2 -name CMakeLists.txt 2>/dev/null)" ]; then
  echo "== fuzz targets"
  KRYZEL_BUILD_DIR=build-fuzz "$here/build.sh" -DKRYZEL_BUILD_GUI=OFF -DKRYZEL_BUILD_TESTS=OFF \
    -DKRYZEL_BUILD_BENCH=OFF -DKRYZEL_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
  run_ctest --test-dir build-fuzz -L fuzz
fi
