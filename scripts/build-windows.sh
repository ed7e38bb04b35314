#!/usr/bin/env bash
# Cross-builds the Windows program, build-windows/cmd/corvane/corvane.exe,
# and its tests with mingw-w64 into ./build-windows. With --test it then runs
# the tests and the contract check under Wine, on one wineserver kept for
# the run and stopped at its end.
#   CORVANE_WINDOWS_JOBS  parallel jobs of the build and the test run
#                         (default: all cores)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
# ccache: paths below the clone are hashed relative to it, and the working
# directory is left out, so another clone on this machine hits the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"

jobs="${CORVANE_WINDOWS_JOBS:-$(nproc)}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "CORVANE_WINDOWS_JOBS must be a positive number, got '$jobs'" >&2
  exit 2
fi

run_tests=0
for arg in "$@"; do
  case "$arg" in
  --test) run_tests=1 ;;
  *)
    echo "usage: $0 [--test]" >&2
    exit 2
    ;;
  esac
done

out="$here/build-windows"
prefix="$(bash "$here/scripts/windows-deps.sh")"

# The header-only libraries are Debian's: a folder of links to their own
# directories, so the cross compiler sees them and nothing else of
# /usr/include.
headers="$out/headers"
mkdir -p "$headers/include"
for dir in nlohmann CLI fmt; do
  ln -sfn "/usr/include/$dir" "$headers/include/$dir"
done

# Another library prefix (new versions) starts the configuration afresh:
# the cache holds paths into the old one.
if [ -f "$out/CMakeCache.txt" ] && ! grep -qxF "CORVANE_WINDOWS_PREFIX:PATH=$prefix" "$out/CMakeCache.txt"; then
  rm -rf "$out/CMakeCache.txt" "$out/CMakeFiles"
fi
if [ ! -f "$out/build.ninja" ] || [ ! -f "$out/CMakeCache.txt" ]; then
  cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
    -DCORVANE_WINDOWS_PREFIX:PATH="$prefix" -DCORVANE_WINDOWS_HEADERS:PATH="$headers"
fi
cmake --build "$out" -j "$jobs"

[ "$run_tests" = 1 ] || exit 0

# One wineserver for every test process (each Wine start otherwise brings up
# its own), on a prefix of this build's own; stopped however the run ends.
wine_bin=/usr/lib/wine
export WINEPREFIX="$out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export PATH="$wine_bin:$PATH"
stop_wine() { WINEPREFIX="$out/wine" "$wine_bin/wineserver" -k 2>/dev/null || true; }
# A server left by an earlier run, or by the prefix's first boot, would
# refuse the persistent one: the boot's server is waited out first.
stop_wine
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine_bin/wine64" wineboot --init >/dev/null 2>&1 || true
  "$wine_bin/wineserver" -w
fi
"$wine_bin/wineserver" -p
trap stop_wine EXIT
# Wine's own services start with the first program and live as long as the
# server: started here, on no test's pipes, so none holds a test's output open.
"$wine_bin/wine64" wineboot </dev/null >/dev/null 2>&1 || true

cd "$out"
# A test that fails fails the run. A program Wine ended before any test
# began is started once more by scripts/wine-test.sh.
ctest --output-on-failure -j "$jobs" --timeout 300
# The Windows program agrees with the API documents too.
bash "$here/tools/contract/contract.sh" --binary "$out/cmd/corvane/corvane.exe" --emulator "$wine_bin/wine64"
