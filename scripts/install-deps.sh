#!/usr/bin/env bash
# Installs, from Debian 12's packages, everything the project needs to build, test and run.
# Idempotent: packages already present are not touched; apt-get runs only when one is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc
  libqt6svg6 qt6-qpa-plugins libgl-dev qt6-translations-l10n
  libgtest-dev googletest libbenchmark-dev
  libsqlite3-dev sqlite3 libxlsxwriter-dev libminizip-dev zlib1g-dev libssl-dev libpq-dev postgresql
  poppler-utils unzip unrtf fonts-liberation fonts-dejavu-core
  libreoffice-writer-nogui libreoffice-calc-nogui
  xvfb xauth imagemagick x11-utils clang-format openbox xdotool
  clang libclang-rt-14-dev time
  python3 procps
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
