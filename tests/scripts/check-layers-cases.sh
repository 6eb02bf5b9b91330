#!/usr/bin/env bash
# The layer checker (scripts/check-layers.py) on small trees of its own: a tree that keeps its
# table passes; an include that runs up, a folder without a line, a table with a cycle, a file
# the table does not name, an include of the tests and a forbidden link (also through another
# target) each fail with their reason.
set -euo pipefail
checker="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-layers.py"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# A tree: low/ (with a subfolder), high/, entry/, host/ and tests/.
tree() {
  local t="$scratch/$1"
  rm -rf "$t"
  mkdir -p "$t/scripts" "$t/low/demo" "$t/high" "$t/entry" "$t/host" "$t/tests"
  cat >"$t/scripts/layers.txt" <<'TABLE'
@below = low
low:
high: @below
entry: high low
host: entry/E.h low
tests: *
never-link server: widgets
TABLE
  echo '#pragma once' >"$t/low/b.h"
  printf '#include "b.h"\n#include <vector>\n' >"$t/low/c.cpp"
  echo '#include "low/b.h"' >"$t/low/demo/d.cpp"
  echo '#include "low/b.h"' >"$t/high/a.h"
  printf '#include "high/a.h"\n#include "low/b.h"\n' >"$t/entry/E.h"
  echo '#pragma once' >"$t/entry/F.h"
  echo '#include "entry/E.h"' >"$t/host/main.cpp"
  printf '#include "entry/F.h"\n#include "high/a.h"\n' >"$t/tests/test_a.cpp"
  printf 'server\tLINK\tlib_a\nlib_a\tINTERFACE\t$<LINK_ONLY:core>\n' >"$t/links.txt"
  printf 'core\tINTERFACE\t\n' >>"$t/links.txt"
  echo "$t"
}

# expect <case> <status> <text the output must hold, or ""> -- checker arguments
expect() {
  local name=$1 status=$2 text=$3
  shift 4
  local out rc=0
  out=$(python3 "$checker" "$@" 2>&1) || rc=$?
  if [ "$rc" -ne "$status" ] || { [ -n "$text" ] && ! grep -qF -- "$text" <<<"$out"; }; then
    echo "FALLA $name: status $rc (expected $status), output:" >&2
    echo "$out" >&2
    failures=$((failures + 1))
  else
    echo "bien $name"
  fi
}

t=$(tree keeps)
expect "a tree that keeps its table" 0 "keep the layer table" -- --root "$t" --links "$t/links.txt"

t=$(tree up)
echo '#include "high/a.h"' >>"$t/low/b.h"
expect "an include that runs up" 1 "low/b.h:2: low/ may not include high/a.h" -- --root "$t"

t=$(tree sub)
echo '#include "entry/E.h"' >>"$t/low/demo/d.cpp"
expect "a subfolder is its folder" 1 "low/demo/d.cpp:2: low/ may not include entry/E.h" -- \
  --root "$t"

t=$(tree file)
echo '#include "entry/F.h"' >>"$t/host/main.cpp"
expect "a file the table does not name" 1 "host/ may not include entry/F.h" -- --root "$t"

t=$(tree tests)
echo '#include "tests/test_a.cpp"' >>"$t/high/a.h"
expect "nothing includes the tests" 1 "high/ may not include tests/test_a.cpp" -- --root "$t"

t=$(tree orphan)
mkdir -p "$t/other"
echo '#include "low/b.h"' >"$t/other/x.cpp"
expect "a folder without a line" 1 "the folder other/ has no line" -- --root "$t"

t=$(tree cycle)
sed -i 's/^low:$/low: entry/' "$t/scripts/layers.txt"
expect "a table with a cycle" 1 "lets an arrow run back up" -- --root "$t"

t=$(tree link)
printf 'core\tINTERFACE\twidgets\n' >>"$t/links.txt"
expect "a link through another target" 1 "server links widgets (through core)" -- \
  --root "$t" --links "$t/links.txt"

t=$(tree notarget)
echo 'never-link client: widgets' >>"$t/scripts/layers.txt"
expect "a link rule for a target the build lacks" 1 "the build has no target client" -- \
  --root "$t" --links "$t/links.txt"

t=$(tree badtable)
echo 'other: @nothing' >>"$t/scripts/layers.txt"
expect "a table that cannot be read" 2 "unknown group @nothing" -- --root "$t"

if [ "$failures" -ne 0 ]; then
  echo "check-layers-cases: $failures case(s) failed" >&2
  exit 1
fi
echo "check-layers-cases: every case as expected"
