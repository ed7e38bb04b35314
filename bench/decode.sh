#!/usr/bin/env bash
# Builds and runs the model decoding benchmark (not part of the test suite):
# prints the decode time against `curl | jq .` and the peak memory, and exits
# 1 when either goal is missed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target decode_bench
"$build/clients/runtime/decode_bench" "$@"
