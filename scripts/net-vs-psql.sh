#!/usr/bin/env bash
# Side by side on one machine: the month's selection of the listing (company 1) through
# zentar-appserver, against psql running the same joined query with CSV output on a private
# PostgreSQL holding the same rows (zentar-demo-db --postgresql). Benchmark size by default.
#   scripts/net-vs-psql.sh [build-folder]     (ZENTAR_SXS_DEMO="--empleados 20000" for less)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
exec "$here/scripts/pg-private.sh" bash -c '
set -euo pipefail
build=$1
home=$(mktemp -d /tmp/zentar-sxs.XXXXXX); chmod 755 "$home"
server_pid=
trap "[ -n \"\$server_pid\" ] && kill -TERM \$server_pid; wait; rm -rf $home" EXIT
export ZENTAR_HOME=$home ZENTAR_DEMO_CLAVE=$(head -c 9 /dev/urandom | base64 | tr -d "/+=")
port=$(python3 -c "import socket; s=socket.socket(); s.bind((\"127.0.0.1\",0)); print(s.getsockname()[1])")
mkdir -p $home/Version; printf "[RED]\nPuerto=$port\n" > $home/Version/AppServer.ini
psql -q -c "CREATE DATABASE zentar"
export ZENTAR_PG_ADMIN="${ZENTAR_PG_TEST/dbname=postgres/dbname=zentar}"
"$build/bin/zentar-demo-db" ${ZENTAR_SXS_DEMO:---benchmark} --postgresql | sed "s/^/demo: /"
"$build/bin/zentar-appserver" --foreground 2>$home/server.log & server_pid=$!
for _ in $(seq 50); do grep -q escuchando $home/server.log && break; sleep 0.1; done
month=${ZENTAR_SXS_MES:-2025-05}
echo "== red (zentar-appserver, 1 cliente, 5 rondas)"
ZENTAR_NETLOAD_CLAVE=$ZENTAR_DEMO_CLAVE "$build/bin/zentar-netload" --servidor 127.0.0.1:$port \
  --clientes 1 --rondas 5 --mes $month
d1="$month-01"; d2=$(date -d "$d1 +1 month -1 day" +%Y-%m-%d)
sql="SELECT PA.COD_EMPR, CO.COD_EMPL, CO.NRO_CONT, CO.COD_CCOS, CO.FEC_INGR, CO.FEC_DEJA, CO.COD_MDEJ, CO.TIP_CONT, CO.IND_ACTI, CO.ACT_USUA, CO.ACT_HORA, CO.ACT_ESTA, PA.SAL_MINL, CO.SUE_BASI, CO.COD_TNOM, CO.COD_GPRO, CO.RMT_NIVE, CO.COD_NIV1, CO.COD_NIV2, CO.COD_NIV3, CO.COD_NIV4, CO.COD_NIV5, CO.COD_NIV6, CO.COD_NIV7, CO.FEC_CONT, E.NOM_EMPL, E.APE_EMPL, C.NOM_CCOS, M.NOM_MDEJ FROM zentar.NM_PARAM PA JOIN zentar.NM_CONTR CO ON CO.COD_EMPR = PA.COD_EMPR LEFT JOIN zentar.BI_EMPLE E ON E.COD_EMPR = CO.COD_EMPR AND E.COD_EMPL = CO.COD_EMPL LEFT JOIN zentar.GN_CCOST C ON C.COD_EMPR = CO.COD_EMPR AND C.COD_CCOS = CO.COD_CCOS LEFT JOIN zentar.NM_MDEJA M ON M.COD_EMPR = CO.COD_EMPR AND M.COD_MDEJ = CO.COD_MDEJ WHERE ((CO.FEC_INGR >= DATE '"'"'$d1'"'"' AND CO.FEC_INGR < DATE '"'"'$d2'"'"' + 1) OR (CO.FEC_DEJA >= DATE '"'"'$d1'"'"' AND CO.FEC_DEJA < DATE '"'"'$d2'"'"' + 1 AND CO.IND_ACTI = '"'"'I'"'"')) AND PA.COD_EMPR = 1"
echo "== psql, la consulta unida con salida CSV (5 veces)"
for i in 1 2 3 4 5; do
  t0=$(date +%s%N)
  rows=$(psql -d zentar -X -q -c "COPY ($sql) TO STDOUT WITH CSV" | wc -l)
  echo "psql: $rows filas en $(( ($(date +%s%N) - t0) / 1000000 )) ms"
done
' bash "$build"
