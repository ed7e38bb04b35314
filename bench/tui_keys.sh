#!/usr/bin/env bash
# Key latency of the dashboard on records with a text of 20 MB (a task's
# description and error, a discovery run's description, a project's name,
# its Git URL, and in the agent and discovery run views; not part of the test
# suite): see bench/tui_keys.py.
# Usage: bench/tui_keys.sh   Environment: BIN (default build/cmd/corvane/corvane),
#   BEFORE (another build's binary, measured side by side), MB, KEYS, QUIET,
#   CASES (task discovery name url agentrun discoveryrun).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${BIN:-$root/build/cmd/corvane/corvane}"
home="$(mktemp -d /tmp/corvane-tui-keys.XXXXXX)"
trap 'rm -rf "$home"' EXIT
HOME="$home" XDG_CONFIG_HOME="$home/.config" /usr/bin/python3 "$root/bench/tui_keys.py" "$bin" "${BEFORE:-}"
