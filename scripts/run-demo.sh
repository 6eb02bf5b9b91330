#!/usr/bin/env bash
# The main job: what exists of the module, on the demo data.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
if [ -x "$build/bin/zentar-demo" ]; then
  exec "$build/bin/zentar-demo"
fi
echo "run-demo: nothing to run yet" >&2
exit 1
