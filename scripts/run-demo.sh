#!/usr/bin/env bash
# Installs what is missing, builds, and starts the scan server on SANE's test scanners with the
# client beside it. Without a display (or with --headless) only the server runs, in the
# foreground, until Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-dependencies.sh
scripts/build.sh

# A private SANE configuration that offers only the test backend's scanners (test:0, test:1).
sane_dir="$PWD/build/demo-sane"
mkdir -p "$sane_dir"
echo test > "$sane_dir/dll.conf"
export SANE_CONFIG_DIR="$sane_dir"

port="${NORVANE_PORT:-8900}"
if [ "${1:-}" = "--headless" ] || { [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; }; then
    echo "Scan server on port $port (test scanners); stop it with Ctrl+C."
    exec build/bin/NorvaneProSRV --headless --port "$port"
fi

build/bin/NorvaneProSRV --port "$port" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
build/bin/NorvaneClient
