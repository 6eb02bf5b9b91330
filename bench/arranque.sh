#!/usr/bin/env bash
# The start-up of the host menu with the listing on the demo database: from the launch of
# zentar-menu to the first complete paint of its window with the listing's form ready (logged in,
# companies and dates filled, "Selección" enabled). The host reports that moment when
# ZENTAR_MEDIR_ARRANQUE is set; --captura ends each run right after it. Every run is timed on the
# offscreen platform and, when Xvfb and openbox are installed, on a virtual X server with a window
# manager; it prints the minimum and median of the wall time and of the CPU time to the paint, and
# of the whole process's wall time (picture and exit included).
#   bench/arranque.sh [repetitions] [other build folder]      (default 10 repetitions)
# With another build folder (one of an earlier version, say), the runs of both are paired, the
# order alternating, and each gets its own line.
#   ZENTAR_BUILD_DIR      build folder (default build)
#   ZENTAR_ARRANQUE_DIR   the demo installation to use (default: a new one in a temporary folder,
#                         removed at the end)
#   ZENTAR_ARRANQUE_X     0 to skip the virtual X server
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

reps=${1:-10}
build=${ZENTAR_BUILD_DIR:-build}
generator="$build/bin/zentar-demo-db"
builds=("$build")
[ -n "${2:-}" ] && builds+=("$2")
menus=()
for b in "${builds[@]}"; do
  [ -x "$b/bin/zentar-menu" ] || { echo "arranque: $b/bin/zentar-menu is missing" >&2; exit 1; }
  menus+=("$(cd "$b/bin" && pwd)/zentar-menu")
done
[ -x "$generator" ] || { echo "arranque: $generator is missing; build first" >&2; exit 1; }

pids=()
own_dir=
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "$own_dir" ] && rm -rf "$own_dir"
  return 0
}
trap cleanup EXIT

if [ -n "${ZENTAR_ARRANQUE_DIR:-}" ]; then
  root=$ZENTAR_ARRANQUE_DIR
  mkdir -p "$root"
else
  own_dir=$(mktemp -d /tmp/zentar-arranque.XXXXXX)
  root=$own_dir
fi
export ZENTAR_HOME="$root/home" LC_ALL=C.UTF-8 TZ=UTC XDG_RUNTIME_DIR="$root/run"
mkdir -p "$ZENTAR_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
if [ ! -f "$ZENTAR_HOME/Version/demo-profile.ini" ]; then
  ZENTAR_DEMO_CLAVE=${ZENTAR_DEMO_CLAVE:-banco-de-pruebas} "$generator" --reemplazar >/dev/null
fi

# One run of a menu: prints "paint_ms cpu_ms process_ms".
run_once() { # menu
  local t0 t1 line wall cpu
  t0=$EPOCHREALTIME
  line=$(ZENTAR_MEDIR_ARRANQUE=1 "$1" --captura "$root/arranque.png" 2>&1 >/dev/null |
    grep 'primera pintura' || true)
  t1=$EPOCHREALTIME
  [ -n "$line" ] || { echo "arranque: the window was never painted" >&2; return 1; }
  wall=$(sed -E 's/.*primera pintura ([0-9]+) us.*/\1/' <<<"$line")
  cpu=$(sed -E 's/.* cpu ([0-9]+) us.*/\1/' <<<"$line")
  awk -v t0="${t0/./}" -v t1="${t1/./}" -v w="$wall" -v c="$cpu" \
    'BEGIN { printf "%.1f %.1f %.1f\n", (w - t0) / 1000, c / 1000, (t1 - t0) / 1000 }'
}

# min / median of one column of a menu's runs.
summary() { # runs file, column
  sort -n -k"$2","$2" "$1" | awk -v c="$2" '{ v[NR] = $c }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
          printf "%7.1f / %-7.1f", v[1], m }'
}

measure() { # platform label
  local i j k n=${#menus[@]}
  for ((j = 0; j < n; j++)); do
    run_once "${menus[j]}" >/dev/null # caches warm
    : >"$root/runs$j"
  done
  for ((i = 0; i < reps; i++)); do
    for ((k = 0; k < n; k++)); do
      j=$(((i + k) % n))
      run_once "${menus[j]}" >>"$root/runs$j"
    done
  done
  for ((j = 0; j < n; j++)); do
    local label=$1
    [ "$n" -gt 1 ] && label="$1, $((j + 1))"
    printf "| %-17s | %-17s | %-17s | %-17s |\n" "$label" "$(summary "$root/runs$j" 1)" \
      "$(summary "$root/runs$j" 2)" "$(summary "$root/runs$j" 3)"
  done
}

echo "arranque: $reps runs each, demo database $ZENTAR_HOME/Datos/zentar.db"
if [ ${#builds[@]} -gt 1 ]; then
  echo "arranque: 1 = ${builds[0]}, 2 = ${builds[1]}, their runs paired"
fi
echo "| platform          | to paint, wall ms | to paint, CPU ms  | process, wall ms  |"
echo "|                   |   min / median    |   min / median    |   min / median    |"
QT_QPA_PLATFORM=offscreen measure offscreen

if [ "${ZENTAR_ARRANQUE_X:-1}" != 0 ] && command -v Xvfb >/dev/null && command -v openbox >/dev/null
then
  exec 3>"$root/display"
  Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  exec 3>&-
  for _ in $(seq 50); do [ -s "$root/display" ] && break; sleep 0.1; done
  [ -s "$root/display" ] || { echo "arranque: Xvfb did not start" >&2; exit 1; }
  DISPLAY=":$(head -n1 "$root/display")"
  export DISPLAY
  openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  QT_QPA_PLATFORM=xcb measure "Xvfb + openbox"
fi
