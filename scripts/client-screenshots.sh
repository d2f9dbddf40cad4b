#!/usr/bin/env bash
# Saves screenshots of the client's main window, paging dialog and about box, in English and
# Russian, as they look under a window manager (openbox on a private Xvfb display).
#   scripts/client-screenshots.sh [OUTPUT_FOLDER]      (default: build/screenshots)
# Builds what it needs in build/ (configured as in the README when missing).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
output=$(realpath -m "${1:-$build/screenshots}")

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja
fi
cmake --build "$build" --target client_screenshots
"$root/scripts/with-window-manager.sh" "$build/bin/client_screenshots" "$output"
