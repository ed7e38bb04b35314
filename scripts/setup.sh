#!/usr/bin/env bash
# Fresh machine to a running corvane: dependencies, build, then its help.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
"$here/build/cmd/corvane/corvane" --help
