#!/usr/bin/env bash
# Takes the user guide's pictures (docs/guia/img/) from the programs themselves: the host menu
# under a virtual X server with a window manager, driven by the keyboard as a clerk drives it,
# on a new demo installation; and the printed reports through znmriret-batch and pdftoppm.
#   scripts/guia-capturas.sh [build-folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
img="$here/docs/guia/img"
mkdir -p "$img"
for tool in Xvfb openbox xdotool import pdftoppm; do
  command -v "$tool" >/dev/null || { echo "guia-capturas: falta $tool (scripts/install-deps.sh)" >&2; exit 2; }
done

work=$(mktemp -d)
display=":$((90 + RANDOM % 100))"
cleanup() {
  [ -n "${menu:-}" ] && kill "$menu" 2>/dev/null || true
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export ZENTAR_HOME="$work/zentar"
export ZENTAR_DEMO_CLAVE="guia-$(date +%s)"
"$build/bin/zentar-demo-db" >/dev/null

# The printed reports, one page each, as the batch command writes them.
month_first=$(date +01/%m/%Y)
month_last=$(date -d "$(date +%Y-%m-01) +1 month -1 day" +%d/%m/%Y)
report() { # name company type
  "$build/bin/znmriret-batch" --empresa "$2" --tipo "$3" --desde "$month_first" \
    --hasta "$month_last" --silencioso --reporte "$work/$1.pdf"
  pdftoppm -png -r 70 -f 1 -l 1 -singlefile "$work/$1.pdf" "$img/$1"
}
report reporte-estandar 1 estandar
report reporte-division 1 division
report reporte-periodo 5 estandar
"$build/bin/znmriret-batch" --empresa 1 --silencioso --cabeza-cierre \
  --plano "$work/VARCAFAM.txt" >/dev/null || true

Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
wm=$!
sleep 0.5

shot() { # name [window-name]
  sleep 0.8
  if [ -n "${2:-}" ]; then
    local id
    id=$(xdotool search --sync --onlyvisible --name "$2" | tail -1)
    import -window "$id" "$img/$1.png"
  else
    import -window root "$img/$1.png"
  fi
}

"$build/bin/zentar-menu" >/dev/null 2>&1 &
menu=$!
xdotool search --sync --onlyvisible --name "ZENTAR HCM" >/dev/null
shot inicio "ZENTAR HCM"

# The selection dialog, then the grid with the month's selection.
xdotool key alt+s
xdotool search --sync --onlyvisible --name "Selección y ordenamientos" >/dev/null
shot seleccion-dialogo "Selección y ordenamientos"
xdotool key Return
shot seleccion "ZENTAR HCM"

# The preview of the standard report.
xdotool key alt+p
sleep 2
shot vista-preliminar
xdotool key Escape
sleep 0.5
shot despues-del-reporte "ZENTAR HCM"

kill "$menu" 2>/dev/null || true
wait "$menu" 2>/dev/null || true
menu=
echo "guia-capturas: imágenes en $img"
ls "$img"
