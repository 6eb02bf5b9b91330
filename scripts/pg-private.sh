#!/usr/bin/env bash
# A private PostgreSQL for the tests and benchmarks: a new cluster in a temporary folder, reached
# only through a Unix socket in that folder (no TCP port), trust authentication for its one
# superuser "zentar_admin", stopped and removed at the end even when the command fails. Under
# root the server runs as an unprivileged user ("nobody" unless ZENTAR_PG_USER names another).
#   scripts/pg-private.sh COMMAND [ARGS...]
# runs COMMAND with ZENTAR_PG_TEST set to the connection ("host=<socket folder> port=5432
# user=zentar_admin dbname=postgres"), and PGHOST/PGPORT/PGUSER for psql.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: scripts/pg-private.sh COMMAND [ARGS...]" >&2; exit 2; }

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$bindir/initdb" ] || { echo "pg-private: PostgreSQL is not installed (postgresql)" >&2; exit 1; }

folder=$(mktemp -d /tmp/zentar-pg.XXXXXX)
as=()
if [ "$(id -u)" -eq 0 ]; then
  owner=${ZENTAR_PG_USER:-nobody}
  chown "$owner" "$folder"
  as=(runuser -u "$owner" --)
fi
chmod 700 "$folder"
stop() {
  "${as[@]}" "$bindir/pg_ctl" -D "$folder/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$folder"
}
trap stop EXIT

"${as[@]}" "$bindir/initdb" -D "$folder/data" -U zentar_admin --auth=trust -E UTF8 \
  --locale=C.UTF-8 >"$folder/initdb.log" 2>&1 \
  || { cat "$folder/initdb.log" >&2; exit 1; }
"${as[@]}" "$bindir/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -t 30 \
  -o "-c listen_addresses='' -k $folder -c max_connections=400 -c shared_buffers=128MB -c fsync=off" \
  start >/dev/null || { cat "$folder/server.log" >&2; exit 1; }

export PGHOST="$folder" PGPORT=5432 PGUSER=zentar_admin PGDATABASE=postgres
export ZENTAR_PG_TEST="host=$folder port=5432 user=zentar_admin dbname=postgres"
export ZENTAR_PG_CTL="${as[*]} $bindir/pg_ctl -D $folder/data -l $folder/server.log"
set +e
"$@"
rc=$?
set -e
exit $rc
