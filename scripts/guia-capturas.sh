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
for tool in Xvfb openbox xdotool import pdftoppm sqlite3; do
  command -v "$tool" >/dev/null || { echo "guia-capturas: falta $tool (scripts/install-deps.sh)" >&2; exit 2; }
done

work=$(mktemp -d)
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
report reporte-movimiento 1 movimiento

# The error report: on a copy of the installation two of the month's employees get a letter that
# the flat file cannot hold, so that their contracts fail.
cp -a "$ZENTAR_HOME" "$work/errores"
sqlite3 "$work/errores/Datos/zentar.db" \
  "UPDATE bi_emple SET ape_empl = ape_empl || ' Ŵ' WHERE cod_empr = 1 AND cod_empl IN
     (SELECT cod_empl FROM nm_contr WHERE cod_empr = 1 AND fec_ingr >= '$(date +%Y-%m-01)'
      ORDER BY fec_ingr LIMIT 2);"
ZENTAR_HOME="$work/errores" "$build/bin/znmriret-batch" --empresa 1 --silencioso \
  --plano "$work/errores.csv" --errores "$work/reporte-errores.pdf" >/dev/null 2>&1 || true
[ -s "$work/reporte-errores.pdf" ] || { echo "guia-capturas: no hubo reporte de errores" >&2; exit 1; }
pdftoppm -png -r 70 -f 1 -l 1 -singlefile "$work/reporte-errores.pdf" "$img/reporte-errores"

# A display of its own: Xvfb picks a free number and writes it once it accepts clients, so that
# the pictures never come from another session's server.
Xvfb -displayfd 5 -screen 0 1400x900x24 -nolisten tcp 5>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { echo "guia-capturas: Xvfb no arrancó" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "guia-capturas: Xvfb no respondió" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
openbox >/dev/null 2>&1 &
wm=$!
sleep 0.5

# The newest visible window whose name matches, waited for at most 20 s. A search can fail
# when another window closes while it walks the tree (BadWindow): it is tried again.
ventana() { # name
  local id
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "guia-capturas: no apareció la ventana \"$1\"" >&2
  return 1
}

shot() { # name [window-name]
  sleep 0.8
  if [ -n "${2:-}" ]; then
    local id
    id=$(ventana "$2")
    import -window "$id" "$img/$1.png"
  else
    import -window root "$img/$1.png"
  fi
}

"$build/bin/zentar-menu" >/dev/null 2>&1 &
menu=$!
ventana "ZENTAR HCM" >/dev/null
shot inicio "ZENTAR HCM"

# The selection dialog (Alt+S: "&Selección") with one condition typed by keyboard (Tab reaches
# "Agregar condición", Space adds a row, Shift+Tab its field box, a few letters choose the field,
# two tabs the value), then "&Limpiar" and the grid with the month's whole selection.
xdotool key alt+s
ventana "Selección y ordenamientos" >/dev/null
sleep 0.3
xdotool key Tab space shift+Tab
xdotool type --delay 60 "Ind"
xdotool key Tab Tab
xdotool type "I"
shot seleccion-dialogo "Selección y ordenamientos"
xdotool key alt+l
sleep 0.3
xdotool key Return
shot seleccion "ZENTAR HCM"

# The search box narrows the rows shown (Alt+B); emptied again, a click on the title of
# "Apellidos Empleado" sorts the grid by it.
xdotool key alt+b
xdotool type --delay 60 "logistica"
shot buscar "ZENTAR HCM"
xdotool key ctrl+a BackSpace
menu_window=$(ventana "ZENTAR HCM")
xdotool mousemove --window "$menu_window" 178 211 click 1
shot orden "ZENTAR HCM"

# The preview of the standard report (Alt+P: "&Preliminar"); Esc closes it.
xdotool key alt+p
ventana "^Listado de Ingresos y Retiros$" >/dev/null
sleep 1.5
shot vista-preliminar
xdotool key Escape
sleep 0.5
shot despues-del-reporte "ZENTAR HCM"

# The flat file of a new selection: Alt+B reaches the search box, three tabs further (past the
# two date pickers) is "Generar Archivo Plano"; Alt+A is "&Aceptar"; the save dialog takes the
# name it proposes in the work folder; the progress window is taken once the closing message is
# answered.
xdotool key alt+s
ventana "Selección y ordenamientos" >/dev/null
xdotool key Return
sleep 1
xdotool key alt+b Tab Tab Tab space
sleep 0.3
xdotool key alt+a
ventana "Zentar - Exportar" >/dev/null
sleep 0.5
xdotool key Return
ventana "Información del Proceso" >/dev/null
sleep 1.5
xdotool key Return
shot progreso "Información del Proceso"
# The name proposed carries the company and the month.
[ -s "$ZENTAR_HOME/Vire/nm/wrk/SSRETIRO-emp1-$(date +%Y-%m).csv" ] || { echo "guia-capturas: no se escribió el archivo plano" >&2; exit 1; }

# The "Movimiento" view (Alt+M): the twelve months ending with this month's.
xdotool key alt+m
ventana "^Movimiento de Personal$" >/dev/null
sleep 1
shot vista-movimiento "^Movimiento de Personal$"

kill "$menu" 2>/dev/null || true
wait "$menu" 2>/dev/null || true
menu=
echo "guia-capturas: imágenes en $img"
ls "$img"
