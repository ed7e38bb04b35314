#!/usr/bin/env bash
# The whole test suite: dependencies, build, API document checks, then every
# test through CTest.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
if [ -x "$here/tools/validate/validate.sh" ]; then
  bash "$here/tools/validate/validate.sh"
fi
cd "$here/build"
ctest --output-on-failure -j "$(nproc)" --timeout 300
