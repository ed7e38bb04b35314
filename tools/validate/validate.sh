#!/usr/bin/env bash
# Validates every API document against the OpenAPI 3.0 schema with the
# pinned validator (installed by scripts/install-deps.sh), then runs the
# generator's own checks (unknown extensions, unsupported forms).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
if [ ! -d "$here/node_modules" ]; then
  (cd "$here" && npm install --no-audit --no-fund --loglevel=error)
fi
cli="$here/node_modules/.bin/validate-api"
status=0
for svc in tamsel ravelin nimbrel sorbel mirel; do
  doc="$root/clients/$svc/openapi.yaml"
  if out="$("$cli" "$doc" 2>&1)" && grep -q '"valid": *true' <<<"$out"; then
    echo "ok   $svc (OpenAPI schema)"
  else
    echo "FAIL $svc (OpenAPI schema)"
    echo "$out"
    status=1
  fi
  tmp="$(mktemp -d)"
  if /usr/bin/python3 "$root/tools/openapi-gen/gen.py" --doc "$doc" --out "$tmp" --list >/dev/null; then
    echo "ok   $svc (generator checks)"
  else
    status=1
  fi
  rm -rf "$tmp"
done
exit $status
