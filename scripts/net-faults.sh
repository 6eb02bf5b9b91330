#!/usr/bin/env bash
# Faults of the network server, each bounded in time, on a demo installation in a temporary
# folder (zentar-appserver listening on loopback, IPv4 and IPv6):
#   1. the server killed (SIGKILL) while 20 clients select, restarted 2 s later: the clients get
#      the clear error, nothing hangs, and they are served again after the restart;
#   2. a client that sends half a frame and goes silent is closed after the idle time while
#      others are served;
#   3. a flood of wrong passwords from ::1 while users log in from 127.0.0.1: the flood is slowed,
#      the users are not.
#   scripts/net-faults.sh [build-folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
home=$(mktemp -d /tmp/zentar-netfaults.XXXXXX)
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then kill -TERM "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  server_pid=
}
trap 'stop_server; rm -rf "$home"' EXIT
export ZENTAR_HOME="$home"
export ZENTAR_DEMO_CLAVE=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$home/Version"
printf '[RED]\nDireccion=::\nPuerto=%s\nSegundosInactividad=3\nSegundosEspera=20\n' "$port" \
  > "$home/Version/AppServer.ini"
"$build/bin/zentar-demo-db" --empleados 4000 >/dev/null
start_server() {
  "$build/bin/zentar-appserver" --foreground 2>>"$home/server.log" &
  server_pid=$!
  for _ in $(seq 50); do [ "$(grep -c escuchando "$home/server.log")" -ge "$1" ] && return; sleep 0.1; done
  cat "$home/server.log" >&2; exit 1
}
load() { ZENTAR_NETLOAD_CLAVE=$ZENTAR_DEMO_CLAVE timeout 60 "$build/bin/zentar-netload" "$@" || true; }

echo "== 1. servidor terminado durante las selecciones y arrancado de nuevo"
start_server 1
load --servidor "127.0.0.1:$port" --clientes 20 --segundos 8 --seguir > "$home/f1.txt" &
load_pid=$!
sleep 2; kill -KILL "$server_pid"; wait "$server_pid" 2>/dev/null || true; server_pid=
echo "   servidor terminado a los 2 s"
sleep 2; start_server 2; echo "   servidor arrancado a los 4 s"
started=$(date +%s.%N)
wait "$load_pid"
echo "   clientes terminaron $(python3 -c "print(round($(date +%s.%N)-$started,1))") s después del arranque"
sed 's/^/   /' "$home/f1.txt"

echo "== 2. media trama y silencio (tiempo de inactividad 3 s)"
python3 - "$port" > "$home/f2.txt" <<'PY' &
import socket, ssl, sys, time
ctx = ssl.create_default_context(); ctx.check_hostname = False; ctx.verify_mode = ssl.CERT_NONE
s = ctx.wrap_socket(socket.create_connection(("127.0.0.1", int(sys.argv[1]))))
t = time.time(); s.sendall(b"\0\0"); s.settimeout(20)
try:
    while s.recv(100): pass
except Exception: pass
print("la conexión silenciosa se cerró a los %.1f s" % (time.time() - t))
PY
half_pid=$!
sleep 0.5
load --servidor "127.0.0.1:$port" --clientes 10 --rondas 2 | sed 's/^/   (otros) /'
wait "$half_pid"; sed 's/^/   /' "$home/f2.txt"

echo "== 3. contraseñas erradas desde ::1 mientras otros usuarios entran desde 127.0.0.1"
( ZENTAR_NETLOAD_CLAVE=mala timeout 40 "$build/bin/zentar-netload" --servidor "[::1]:$port" \
    --usuario CONSULTA --clientes 3 --rondas 4 --seguir || true ) > "$home/f3.txt" &
flood_pid=$!
sleep 3
load --servidor "127.0.0.1:$port" --clientes 10 --rondas 2 | sed 's/^/   (usuarios) /'
wait "$flood_pid"
sed 's/^/   (intentos errados) /' "$home/f3.txt"
echo "   $(grep -c 'inicio de sesión rechazado' "$home/server.log") rechazos en el registro del servidor"
stop_server
