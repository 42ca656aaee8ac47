#!/usr/bin/env bash
# Builds the Debian package orvane_<version>_amd64.deb into build-package/ (or
# the build folder named by ORVANE_BUILD_DIR, such as the test build) and
# prints its path last.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_BUILD_DIR:-$here/build-package}
"$here/scripts/install-deps.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
    ORVANE_BUILD_DIR=$build "$here/scripts/build.sh" -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCH=OFF
elif [ ! -f "$build/build.ninja" ]; then
    # Its last configuration failed: again, with the settings it has.
    cmake -S "$here" -B "$build"
fi
# A build folder that exists keeps its settings (the test build keeps its
# tests); only what the package holds is brought up to date.
cmake --build "$build" --parallel "$(nproc)" --target orvane orvane_package_files
cd "$build"
rm -f orvane_*.deb
cpack -G DEB >cpack.log 2>&1 || { cat cpack.log >&2; exit 1; }
deb=$(ls "$build"/orvane_*.deb)
echo "$deb"
