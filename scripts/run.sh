#!/usr/bin/env bash
# Installs what is missing, builds Kryzel and starts it; archive paths may follow.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/setup.sh"
"$here/build.sh" -DKRYZEL_BUILD_TESTS=OFF -DKRYZEL_BUILD_BENCH=OFF
exec "$here/../${KRYZEL_BUILD_DIR:-build}/bin/Kryzel" "$@"
