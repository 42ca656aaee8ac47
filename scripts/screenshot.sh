#!/usr/bin/env bash
# Takes the README's pictures, docs/window.png (the window after a few short
# runs on the mock Sogou site, its table filled, at the size it opens at),
# docs/window-1280x680.png and docs/window-1600x1000.png (the same window on a
# laptop and on a large monitor) and docs/history.png (the list of those
# runs), under Xvfb so that the page and the Chinese fonts are drawn as on a
# desktop. Builds the picture tool into build/ (or the folder named by
# ORVANE_BUILD_DIR) first. ORVANE_SCREENSHOT_DIR names another folder for the
# pictures, QT_SCALE_FACTOR a scale to take them at. Look at every picture
# before committing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_BUILD_DIR:-$here/build}
bash "$here/scripts/install-deps.sh"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BUILD_TESTS=ON
fi
cmake --build "$build" --parallel "${ORVANE_JOBS:-$(nproc)}" --target orvane_screenshot
out=${ORVANE_SCREENSHOT_DIR:-$here/docs}
mkdir -p "$out"
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox --disable-background-networking --disable-component-update --disable-sync"
unset QT_QPA_PLATFORM
# Large enough for the largest picture at 150%.
xvfb-run -a -s "-screen 0 2400x1500x24" "$build/tests/orvane_screenshot" "$out"
echo "Wrote window.png, window-1280x680.png, window-1600x1000.png and history.png into $out"
