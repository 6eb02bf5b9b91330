#!/usr/bin/env bash
# One server of three killed under load. Three zentar-appserver over one PostgreSQL (a private
# cluster, scripts/pg-private.sh), each with an installation folder and a port of its own and the
# same certificate; clerks (zentar-netload: the listing's data module on the network transport,
# one user each) in three processes whose profiles name the three servers in three orders, so
# that each server starts with a third of them. Every clerk logs in, chooses the company, selects
# the month, keeps the session open a second and logs out, again and again, and starts again
# 200 ms after an error, as a clerk clicking again would. A few seconds in, one server is killed
# (SIGKILL); each of the three in turn, on servers started anew. Prints for each run the rounds
# done and failed, the errors, the sessions each server began after the kill, and how long after
# the kill each clerk was served again (p50, max), with the machine's load. Checks (BIEN/FALLA):
# every error is the clear message; every round reported done had the month's rows (no action
# reported done that was not); every clerk was served again within 5 s of the kill. The exit code
# is the number of failed checks.
#   scripts/net-failover.sh [build-folder]
#   ZENTAR_FAILOVER_CLIENTES (60), ZENTAR_FAILOVER_SEGUNDOS (30), ZENTAR_FAILOVER_CAIDA (10, the
#   second of the kill), ZENTAR_FAILOVER_DEMO (zentar-demo-db options, "--empleados 20000")
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
if [ -z "${ZENTAR_PG_TEST:-}" ]; then
  exec "$here/scripts/pg-private.sh" bash "$0" "$build"
fi
clients=${ZENTAR_FAILOVER_CLIENTES:-60}
seconds=${ZENTAR_FAILOVER_SEGUNDOS:-30}
killAt=${ZENTAR_FAILOVER_CAIDA:-10}
demo=${ZENTAR_FAILOVER_DEMO:---empleados 20000}
month=2025-05
for tool in zentar-demo-db zentar-appserver zentar-netload; do
  [ -x "$build/bin/$tool" ] || { echo "net-failover: falta $build/bin/$tool; compile primero" >&2; exit 1; }
done
. "$here/scripts/net-comun.sh"
net_instalacion zentar-netfailover
failures=0
check() {
  if [ "$1" = 0 ]; then echo "   BIEN: $2"; else echo "   FALLA: $2"; failures=$((failures + 1)); fi
}

psql -q -X -c "CREATE DATABASE zentar"
export ZENTAR_PG_ADMIN="${ZENTAR_PG_TEST/dbname=postgres/dbname=zentar}"
# shellcheck disable=SC2086
"$build/bin/zentar-demo-db" $demo --hasta "$month" --postgresql >/dev/null
users=$clients
usuarios_de_carga_pg "$users"

# The three servers' folders: a port each, the same database and the first one's certificate,
# which the clients trust.
ports=("$port" "$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
  "$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')")
for n in 0 1 2; do
  mkdir -p "$home/s$n/Version"
  {
    printf '[RED]\nPuerto=%s\nMaxSesiones=%s\nMaxConexionesDireccion=%s\n' "${ports[$n]}" \
      "$((clients + 50))" "$((clients + 50))"
    [ "$n" = 0 ] || printf 'Certificado=%s\nClave=%s\n' "$home/s0/Version/zentar-appserver.crt" \
      "$home/s0/Version/zentar-appserver.key"
    printf '[BASEDATOS]\nMotor=PG\n[POSTGRESQL]\nServidor=%s\nPuerto=%s\nBase=zentar\n' \
      "$PGHOST" "$PGPORT"
  } >"$home/s$n/Version/AppServer.ini"
done
pids=(0 0 0)
start_server() { # n
  : >"$home/s$1/server.log"
  ZENTAR_HOME="$home/s$1" "$build/bin/zentar-appserver" --foreground 2>>"$home/s$1/server.log" &
  pids[$1]=$!
  for _ in $(seq 200); do
    grep -q escuchando "$home/s$1/server.log" && return
    sleep 0.1
  done
  cat "$home/s$1/server.log" >&2
  exit 1
}
stop_all() {
  for n in 0 1 2; do
    if [ "${pids[$n]}" != 0 ]; then
      kill -TERM "${pids[$n]}" 2>/dev/null || true
      wait "${pids[$n]}" 2>/dev/null || true
      pids[$n]=0
    fi
  done
}
trap 'stop_all; rm -rf "$home"' EXIT
start_server 0
cp "$home/s0/Version/zentar-appserver.crt" "$home/Version/zentar-appserver.crt"
stop_all

per=$(((clients + 2) / 3))
for down in 0 1 2; do
  for n in 0 1 2; do start_server "$n"; done
  echo "== servidor $((down + 1)) de 3 terminado (SIGKILL) a los $killAt s; $clients oficinistas" \
    "durante $seconds s; carga de la máquina: $(uptime | sed 's/.*load average: //')"
  launched=()
  for p in 0 1 2; do
    # Process p's clerks prefer server p, then the next ones.
    list=""
    for k in 0 1 2; do list+="${list:+, }127.0.0.1:${ports[$(((p + k) % 3))]}"; done
    n=$((clients - p * per < per ? clients - p * per : per))
    timeout $((seconds + 120)) "$build/bin/zentar-netload" --servidor "$list" --clientes "$n" \
      --primero $((p * per + 1)) --usuario 'CARGA%' --mes "$month" --segundos "$seconds" \
      --mantener 1 --seguir --bitacora "$home/b$down.$p.tsv" >"$home/o$down.$p.txt" 2>/dev/null &
    launched+=($!)
  done
  sleep "$killAt"
  killed=$(date +%s%3N)
  kill -KILL "${pids[$down]}"
  wait "${pids[$down]}" 2>/dev/null || true
  pids[$down]=0
  before=()
  for n in 0 1 2; do before+=("$(grep -c 'sesión iniciada' "$home/s$n/server.log" || true)"); done
  for pid in "${launched[@]}"; do wait "$pid" || true; done
  for n in 0 1 2; do
    [ "$n" = "$down" ] && continue
    echo "   servidor $((n + 1)): $(($(grep -c 'sesión iniciada' "$home/s$n/server.log") - before[n]))" \
      "sesiones iniciadas después de la caída"
  done
  python3 - "$killed" "$home"/b$down.*.tsv >"$home/r$down.txt" <<'PY'
import collections, sys
killed = int(sys.argv[1])
done, failed, rows, errors = 0, 0, collections.Counter(), collections.Counter()
first_after = {}  # clerk -> end of its first round done after the kill
clerks = set()
for name in sys.argv[2:]:
    for line in open(name, encoding="utf-8"):
        began, ended, clerk, result, detail = line.rstrip("\n").split("\t", 4)
        began, ended = int(began), int(ended)
        clerks.add(clerk)
        if result == "bien":
            done += 1
            rows[int(detail)] += 1
            if ended >= killed and clerk not in first_after:
                first_after[clerk] = ended
        else:
            failed += 1
            errors[detail] += 1
waits = sorted(first_after.get(c, 10**12) - killed for c in clerks)
never = sum(1 for w in waits if w >= 10**12)
p50 = waits[len(waits) // 2] if waits else 0
print(f"rondas hechas {done}  con error {failed}  oficinistas {len(clerks)}")
print("filas de las selecciones hechas: " + ", ".join(f"{r} x{n}" for r, n in sorted(rows.items())))
for m, n in errors.most_common():
    print(f"  error x{n}: {m}")
print(f"atendido de nuevo tras la caída, ms: p50 {p50}  máx {waits[-1] if not never else 'nunca'}"
      f"  sin atender {never}")
clear = all(m.startswith(("Se perdió la conexión con el servidor de aplicaciones",
                          "No es posible conectarse")) for m in errors)
print(f"claros {int(clear)}")
print(f"filas-unicas {len(rows)} {min(rows) if rows else 0}")
print(f"espera-max {waits[-1] if waits and not never else 10**9}")
PY
  grep -v -e '^claros' -e '^filas-unicas' -e '^espera-max' "$home/r$down.txt" | sed 's/^/   /'
  check "$(grep -q '^claros 1' "$home/r$down.txt" && echo 0 || echo 1)" \
    "todos los errores son el mensaje claro («Se perdió la conexión ...»)"
  check "$(awk '/^filas-unicas/ {print ($2 == 1 && $3 > 0) ? 0 : 1}' "$home/r$down.txt")" \
    "toda ronda dada por hecha tuvo las filas del mes"
  check "$(awk '/^espera-max/ {print ($2 <= 5000) ? 0 : 1}' "$home/r$down.txt")" \
    "cada oficinista fue atendido de nuevo antes de 5 s desde la caída"
  echo "   carga de la máquina al terminar: $(uptime | sed 's/.*load average: //')"
  stop_all
done
echo "net-failover: $failures comprobaciones fallidas"
exit "$failures"
