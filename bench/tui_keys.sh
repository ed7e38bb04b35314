#!/usr/bin/env bash
# Key latency of the dashboard on a task whose description and error are
# 20 MB each (not part of the test suite): see bench/tui_keys.py.
# Usage: bench/tui_keys.sh   Environment: BIN (default build/cmd/corvane/corvane),
#   BEFORE (another build's binary, measured side by side), MB, KEYS, QUIET.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${BIN:-$root/build/cmd/corvane/corvane}"
home="$(mktemp -d /tmp/corvane-tui-keys.XXXXXX)"
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_CONFIG_HOME="$home/.config" /usr/bin/python3 "$root/bench/tui_keys.py" "$bin" "${BEFORE:-}"
