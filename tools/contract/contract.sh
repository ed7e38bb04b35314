#!/usr/bin/env bash
# The contract check: the program's commands against mock servers made from
# the API documents (see contract.py). Installs the pinned mock server on
# first use.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ ! -x "$here/node_modules/.bin/prism" ]; then
  (cd "$here" && npm install --no-audit --no-fund --loglevel=error)
fi
exec /usr/bin/python3 "$here/contract.py" "$@"
