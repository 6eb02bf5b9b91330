#!/usr/bin/env bash
# Builds the Debian package zentar-nomina from a configured build folder (default: build), with
# its dependencies computed by dpkg-shlibdeps. Prints the package's path.
#   scripts/build-package.sh [build-folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
out="$build/packages"
mkdir -p "$out"
rm -f "$out"/zentar-nomina_*.deb
(cd "$build" && cpack -G DEB -B "$out" -D CPACK_STRIP_FILES=ON \
  -D CPACK_PACKAGING_INSTALL_PREFIX=/usr >/dev/null)
ls "$out"/zentar-nomina_*.deb
