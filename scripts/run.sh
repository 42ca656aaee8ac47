#!/usr/bin/env bash
# Installs what is missing, builds and starts the program.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
ORVANE_BUILD_DIR=${ORVANE_BUILD_DIR:-$here/build} "$here/scripts/build.sh" -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCH=OFF
build=${ORVANE_BUILD_DIR:-$here/build}
# Running as root (as on a fresh machine) the Chromium sandbox cannot start.
[ "$(id -u)" = 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
# The arguments go on to the program (an unattended run, --help).
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$build/orvane" "$@"
fi
exec "$build/orvane" "$@"
