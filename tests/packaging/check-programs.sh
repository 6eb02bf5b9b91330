#!/usr/bin/env bash
# The shipped programs behave as Debian's do: each answers --version, --help and -h on its
# standard output with exit code 0, without a display, and creates no file (no installation
# root, no demo database, nothing in the home, the working or the temporary folder); the
# programs with a window, started without a display, end with one line and exit code 3 (their
# manual pages list it) instead of an abort, and create nothing either.
#   tests/packaging/check-programs.sh <bin-folder> <version> [program...]
# Without programs: every shipped program found in the folder.
set -euo pipefail
bin=$(cd "$1" && pwd)
version=$2
shift 2
programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  for p in zentar-menu zentar-nomina zentar-demo-db znmriret-batch zentar-appserver zentar-admin; do
    [ -x "$bin/$p" ] && programs+=("$p")
  done
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "check-programs: FALLA $*" >&2
  failures=$((failures + 1))
}

# run <expected-exit> <program> <arguments...>: runs in empty folders, with no display; the
# output lands in $scratch/out and $scratch/err.
run() {
  local expected=$1 program=$2
  shift 2
  rm -rf "$scratch/home" "$scratch/cwd" "$scratch/tmp"
  mkdir -p "$scratch/home" "$scratch/cwd" "$scratch/tmp"
  local status=0
  (cd "$scratch/cwd" &&
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u ZENTAR_HOME -u XDG_DATA_HOME \
      -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR HOME="$scratch/home" \
      TMPDIR="$scratch/tmp" "${DISPLAY_ENV[@]}" "$bin/$program" "$@" \
      >"$scratch/out" 2>"$scratch/err" </dev/null) || status=$?
  local what="$program $*"
  [ "$status" -eq "$expected" ] ||
    fail "$what: exit code $status, expected $expected: $(head -c 300 "$scratch/err")"
  local made
  made=$(cd "$scratch" && find home cwd tmp -mindepth 1 | head -5)
  [ -z "$made" ] || fail "$what created files: $made"
}

DISPLAY_ENV=()
for program in "${programs[@]}"; do
  run 0 "$program" --version
  grep -qx "$program $version" "$scratch/out" ||
    fail "$program --version printed $(head -c 200 "$scratch/out"), not \"$program $version\""
  for help in --help -h; do
    run 0 "$program" "$help"
    grep -q "^Uso: $program" "$scratch/out" ||
      fail "$program $help printed no usage: $(head -c 200 "$scratch/out")"
  done
done

# The window programs without a display: none named, and (for the menu) one that is not there.
for program in zentar-menu zentar-nomina; do
  printf '%s\n' "${programs[@]}" | grep -qx "$program" || continue
  displays=(none)
  [ "$program" = zentar-menu ] && displays+=(:97)
  for display in "${displays[@]}"; do
    DISPLAY_ENV=()
    [ "$display" = none ] || DISPLAY_ENV=(DISPLAY="$display")
    run 3 "$program" --captura "$scratch/cwd/x.png"
    [ "$(wc -l <"$scratch/err")" -eq 1 ] ||
      fail "$program without a display ($display) wrote more than one line: $(cat "$scratch/err")"
    grep -q "^$program: no " "$scratch/err" ||
      fail "$program without a display ($display): $(cat "$scratch/err")"
  done
done

if [ "$failures" -ne 0 ]; then
  echo "check-programs: $failures failure(s)" >&2
  exit 1
fi
echo "check-programs: ${programs[*]}: --version, --help and -h answer and create nothing"
