#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the document checks
# need. Idempotent: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git lld
  libcurl4-openssl-dev nlohmann-json3-dev libcli11-dev libre2-dev libfmt-dev
  libutf8proc-dev libpugixml-dev uuid-dev libgtest-dev libgmock-dev
  libcpp-httplib-dev libssl-dev zlib1g-dev libncurses-dev
  python3 python3-yaml jq
  nodejs
  bash zsh fish
  time
  # The fuzz build: a clang whose C++23 mode reads this libstdc++'s
  # <expected> (Debian's default clang 14 does not) and its libFuzzer runtime.
  clang-19 libclang-rt-19-dev
  # The format check of every C++ file (scripts/format-check.sh), pinned so
  # that every machine formats alike.
  clang-format-19
  # The Windows program (scripts/build-windows.sh): the mingw-w64 cross
  # compilers, wine to run its tests, and what cross-building the libraries
  # from Debian's source packages takes (scripts/windows-deps.sh): apt's
  # source fetch and unpacking, the archive's keys, and re2's Unicode tables.
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine64
  dpkg-dev ca-certificates debian-archive-keyring unicode-data python3-six perl
)

# Some Node.js builds ship npm inside the nodejs package; Debian's own npm
# package conflicts with those, so it is asked for only when npm is absent.
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The OpenAPI validator, the linter and the mock server of the contract
# check come from the npm registry, pinned, each into its own tool folder of
# the tree so nothing global changes.
here="$(cd "$(dirname "$0")/.." && pwd)"
for tool in validate lint contract; do
  if [ -f "$here/tools/$tool/package.json" ] && [ ! -d "$here/tools/$tool/node_modules" ]; then
    (cd "$here/tools/$tool" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
