#!/usr/bin/env bash
# The main job: the suite's host menu opens the listing on the demo database, logged in as the
# demo user. The demo database and its session profile are created on the first run.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

root=${ZENTAR_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/zentar}
if [ ! -f "$root/Datos/zentar.db" ] || [ ! -f "$root/Version/demo-profile.ini" ]; then
  "$build/bin/zentar-demo-db" --reemplazar
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  # Without a display nobody could use the window: draw it under a virtual X server and keep
  # a picture of it instead.
  shot="$root/menu.png"
  xvfb-run -a -s "-screen 0 1400x900x24" "$build/bin/zentar-menu" --captura "$shot"
  echo "run-demo: no display; the menu was opened under a virtual X server and saved to $shot"
  exit 0
fi
exec "$build/bin/zentar-menu"
