#!/usr/bin/env bash
# Lints the five API documents with the pinned linter (recommended rules and
# the accepted exceptions beside this script). Fails on any error; warnings
# are printed and counted.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
if [ ! -x "$here/node_modules/.bin/redocly" ]; then
  (cd "$here" && npm install --no-audit --no-fund --loglevel=error)
fi
cd "$here"
docs=()
for svc in tamsel ravelin nimbrel sorbel mirel; do docs+=("../../clients/$svc/openapi.yaml"); done
# The linter's notices (telemetry, runtime deprecation) stay out of the log.
status=0
out="$(REDOCLY_TELEMETRY=off REDOCLY_SUPPRESS_UPDATE_NOTICE=true \
  ./node_modules/.bin/redocly lint --config redocly.yaml --format=summary "${docs[@]}" 2>&1)" || status=$?
grep -v -e '^ *[║╔╚]' -e '^$' <<<"$out" || true
exit $status
