#!/usr/bin/env bash
# Takes the README's pictures, docs/window.png (the window after a few short
# runs on the mock Sogou site, its table filled) and docs/history.png (the
# list of those runs), under Xvfb so that the page and the Chinese fonts are
# drawn as on a desktop. Builds the picture tool into build/ (or the folder
# named by ORVANE_BUILD_DIR) first. Look at both pictures before committing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_BUILD_DIR:-$here/build}
bash "$here/scripts/install-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BUILD_TESTS=ON
fi
cmake --build "$build" --parallel "${ORVANE_JOBS:-$(nproc)}" --target orvane_screenshot
mkdir -p "$here/docs"
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox --disable-background-networking --disable-component-update --disable-sync"
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x800x24" "$build/tests/orvane_screenshot" "$here/docs"
echo "Wrote $here/docs/window.png and $here/docs/history.png"
