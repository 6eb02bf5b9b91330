#!/usr/bin/env bash
# The main job: the suite's host menu opens the listing on the demo database, logged in as the
# demo user. The demo database and its session profile are created on the first run.
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

root=${ZENTAR_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/zentar}
db="$root/Datos/zentar.db"
profile="$root/Version/demo-profile.ini"
if [ ! -f "$db" ]; then
  "$build/bin/zentar-demo-db"
elif [ ! -f "$profile" ]; then
  echo "run-demo: $db exists but $profile does not; to build both anew (the database's" >&2
  echo "run-demo: contents are replaced): $build/bin/zentar-demo-db --reemplazar" >&2
  exit 1
fi
echo "run-demo: demo database $db"
echo "run-demo: session profile $profile (other demo users: $root/Version/demo-usuarios.ini)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  # Without a display nobody could use the window: draw it under a virtual X server and keep
  # a picture of it instead.
  shot="$root/menu.png"
  xvfb-run -a -s "-screen 0 1400x900x24" "$build/bin/zentar-menu" --captura "$shot"
  echo "run-demo: no display; the menu was opened under a virtual X server and saved to $shot"
  exit 0
fi
exec "$build/bin/zentar-menu"
