#!/usr/bin/env bash
# scripts/install-deps.sh as an ordinary user, on a machine where every package is missing
# (dpkg-query answers so): with sudo, apt-get runs through it with DEBIAN_FRONTEND kept and only
# the packages of the chosen command (run: no test tool); without sudo, it names the command to
# run as root and fails. sudo and apt-get are stand-ins on PATH that record their calls: the
# test installs nothing.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "install-deps-cases: FALLA $*" >&2
  failures=$((failures + 1))
}

# The tools the script uses, less sudo; id says an ordinary user; dpkg-query finds nothing.
mkdir -p "$scratch/bin" "$scratch/bin-sudo"
for tool in bash env grep cat; do ln -s "$(command -v "$tool")" "$scratch/bin/$tool"; done
printf '#!/bin/sh\n[ "$1" = -u ] && { echo 1000; exit 0; }\nexec %s "$@"\n' \
  "$(command -v id)" >"$scratch/bin/id"
printf '#!/bin/sh\nexit 1\n' >"$scratch/bin/dpkg-query"
printf '#!/bin/sh\necho "apt-get DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-} $*" >>"%s/calls"\n' \
  "$scratch" >"$scratch/bin/apt-get"
# sudo drops the environment, as the real one does.
printf '#!/bin/sh\necho "sudo $*" >>"%s/calls"\nexec env -i PATH="$PATH" "$@"\n' \
  "$scratch" >"$scratch/bin-sudo/sudo"
chmod +x "$scratch"/bin/* "$scratch"/bin-sudo/*

for what in run test; do
  rm -f "$scratch/calls"
  PATH="$scratch/bin-sudo:$scratch/bin" bash "$here/scripts/install-deps.sh" "$what" \
    >/dev/null 2>&1 || fail "$what with sudo failed"
  install=$(grep '^apt-get .* install' "$scratch/calls" || true)
  grep -q 'DEBIAN_FRONTEND=noninteractive' <<<"$install" ||
    fail "$what: apt-get install ran without DEBIAN_FRONTEND: $install"
  grep -q '^sudo env DEBIAN_FRONTEND=noninteractive apt-get' "$scratch/calls" ||
    fail "$what: apt-get did not run through sudo: $(cat "$scratch/calls")"
  for p in qt6-base-dev fonts-liberation python3-markdown xvfb; do
    grep -qw -- "$p" <<<"$install" || fail "$what does not install $p"
  done
  for p in libreoffice-writer-nogui clang postgresql lintian; do
    if [ "$what" = run ] && grep -qw -- "$p" <<<"$install"; then
      fail "run installs the test tool $p"
    fi
    if [ "$what" = test ] && ! grep -qw -- "$p" <<<"$install"; then
      fail "test does not install $p"
    fi
  done
done

rm -f "$scratch/calls"
status=0
PATH="$scratch/bin" bash "$here/scripts/install-deps.sh" run >/dev/null 2>"$scratch/err" ||
  status=$?
[ "$status" -eq 1 ] || fail "without sudo: exit code $status, expected 1"
grep -q 'sudo is not installed' "$scratch/err" || fail "without sudo: $(cat "$scratch/err")"
grep -q '^  apt-get update && apt-get install --no-install-recommends .*qt6-base-dev' \
  "$scratch/err" || fail "without sudo, no command for root: $(cat "$scratch/err")"
[ ! -e "$scratch/calls" ] || fail "without sudo, apt-get ran: $(cat "$scratch/calls")"

if [ "$failures" -ne 0 ]; then
  echo "install-deps-cases: $failures failure(s)" >&2
  exit 1
fi
echo "install-deps-cases: run and test install their own packages through sudo, keeping" \
  "DEBIAN_FRONTEND; without sudo the command for root is named"
