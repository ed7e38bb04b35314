#!/usr/bin/env bash
# The quick check while developing: an incremental build of ./build and its
# tests through CTest (about a minute when the build is warm). The whole
# suite, the Windows pass included, is scripts/test.sh.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/build.sh"
cd "$here/build"
ctest --output-on-failure -j "$(nproc)" --timeout 300 "$@"
