#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" --tests
export ORVANE_BUILD_DIR=${ORVANE_BUILD_DIR:-$here/build-tests}
"$here/scripts/build.sh" -DORVANE_BUILD_TESTS=ON
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
cd "$ORVANE_BUILD_DIR"
ctest --output-on-failure --timeout 600 "$@"
