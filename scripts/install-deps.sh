#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12. Safe to rerun.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev
    libqt6opengl6-dev libgl-dev libqt6sql6-sqlite libsqlite3-dev
    libpcre2-dev libcurl4-openssl-dev libxlsxwriter-dev libminizip-dev libphonenumber-dev libvalijson-dev
    libsodium-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    fonts-noto-cjk qt6-translations-l10n xvfb xauth
    python3 ca-certificates
    # The package: its manual page from --help, its icon's PNG, and what
    # CPack needs to find the libraries the program links.
    help2man librsvg2-bin dpkg-dev file
)

# The tests run some windows under a memory checker too, check the package
# as Debian's tools do, and check signatures against the minisign tool.
if [ "${1:-}" = "--tests" ]; then
    packages+=(valgrind desktop-file-utils appstream lintian man-db minisign)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js and npm bring the vCard parser and the towns package for the tests; a machine
# that already has node from elsewhere keeps it.
if [ "${1:-}" = "--tests" ] && ! command -v npm >/dev/null 2>&1; then
    missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ "${1:-}" = "--tests" ]; then
    here=$(cd "$(dirname "$0")/.." && pwd)
    (cd "$here/tests" && npm install --no-audit --no-fund --loglevel=error)
fi
