#!/usr/bin/env bash
# Installs what is missing, builds, and starts the scan server on SANE's test scanners with the
# client beside it. Without a display (or with --headless) only the server runs, in the
# foreground, until Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-dependencies.sh
scripts/build.sh

# A private SANE configuration that offers only the test backend's scanners (test:0, test:1),
# which scan its colour pattern rather than its default solid black page.
sane_dir="$PWD/build/demo-sane"
mkdir -p "$sane_dir"
echo test > "$sane_dir/dll.conf"
printf 'number_of_devices 2\ntest-picture "Color pattern"\n' > "$sane_dir/test.conf"
export SANE_CONFIG_DIR="$sane_dir"

port="${NORVANE_PORT:-8900}"
if [ "${1:-}" = "--headless" ] || { [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; }; then
    echo "Scan server on port $port (test scanners); stop it with Ctrl+C."
    exec build/bin/NorvaneProSRV --port "$port"
fi

# The client keeps its settings in a private folder for the demo, with the demo server already in
# its list and a destination folder for the scans, so that the first "Scan" works.
demo_config="$PWD/build/demo-config"
scripts/demo-client-settings.sh "$demo_config" "$port" "$PWD/build/demo-scans"
export XDG_CONFIG_HOME="$demo_config"

build/bin/NorvaneProSRVTray --port "$port" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
# The client asks for the scanner list at once: start it when the server listens.
for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        break
    fi
    sleep 0.1
done
sleep 0.2
build/bin/NorvaneClient
