#!/usr/bin/env bash
# Fails when a C++ file of the tree differs from what its .clang-format gives; lists the files.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ ${#files[@]} -eq 0 ]; then
  exit 0
fi
bad=$(clang-format --dry-run "${files[@]}" 2>&1 | grep -oE '^[^:]+:[0-9]+:[0-9]+: (warning|error)' \
  | cut -d: -f1 | sort -u || true)
if [ -n "$bad" ]; then
  echo "check-format: these files differ from .clang-format (run clang-format -i on them):" >&2
  echo "$bad" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
