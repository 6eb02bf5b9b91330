#!/usr/bin/env bash
# Builds the Debian package zentar-nomina from a configured build folder (default: build), with
# its dependencies computed by dpkg-shlibdeps. Prints the package's path.
#   scripts/build-package.sh [build-folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
if [ "$prefix" != /usr ]; then
  echo "build-package: $build is configured for $prefix; the package installs under /usr" >&2
  echo "build-package: configure it with -DCMAKE_INSTALL_PREFIX=/usr (scripts/setup does)" >&2
  exit 2
fi
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
out="$build/packages"
mkdir -p "$out"
rm -f "$out"/zentar-nomina_*.deb
(cd "$build" && cpack -G DEB -B "$out" -D CPACK_STRIP_FILES=ON >/dev/null)
ls "$out"/zentar-nomina_*.deb
