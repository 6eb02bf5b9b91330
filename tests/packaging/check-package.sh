#!/usr/bin/env bash
# Builds the package, unpacks it into a scratch root and runs the installed programs from there:
# the host's help without a display, the demo generator on a new installation root, and the
# host opening the listing under a virtual X server (its picture must be written).
#   tests/packaging/check-package.sh <build-folder>
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
deb=$("$here/scripts/build-package.sh" "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "check-package: $*" >&2; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6sql6 libsqlite3-0 libxlsxwriter; do
  grep -q "$lib" <<<"$depends" || fail "the computed dependencies lack $lib: $depends"
done
contents=$(dpkg-deb -c "$deb")
for f in './usr/lib/.*/zentar/libZNmRiret.so' './usr/share/man/man1/zentar-menu.1' \
         './usr/share/applications/zentar-nomina.desktop' './usr/bin/zentar-nomina' \
         './usr/bin/znmriret-batch' './usr/share/man/man1/znmriret-batch.1' \
         './usr/bin/zentar-appserver' './usr/lib/systemd/system/zentar-appserver.service' \
         './usr/share/man/man1/zentar-appserver.1'; do
  grep -q "$f" <<<"$contents" || fail "the package lacks $f"
done

dpkg-deb -x "$deb" "$scratch/root"
bin="$scratch/root/usr/bin"
env -u DISPLAY -u QT_QPA_PLATFORM "$bin/zentar-menu" --help | grep -q -- '--perfil' \
  || fail "zentar-menu --help did not answer without a display"
env -u DISPLAY "$bin/znmriret-batch" --help | grep -q -- '--empresa' \
  || fail "znmriret-batch --help did not answer from the installed files"
"$bin/zentar-appserver" --help | grep -q -- '--foreground' \
  || fail "zentar-appserver --help did not answer from the installed files"

export ZENTAR_HOME="$scratch/home"
ZENTAR_DEMO_CLAVE=prueba-paquete "$bin/zentar-demo-db" >/dev/null
[ -f "$ZENTAR_HOME/Datos/zentar.db" ] || fail "the installed demo generator wrote no database"
shot="$scratch/menu.png"
env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1400x900x24" "$bin/zentar-menu" --captura "$shot" \
  || fail "the installed host did not open the listing"
[ -s "$shot" ] || fail "the installed host wrote no picture"
echo "check-package: $(basename "$deb") installs and runs from a scratch root"
