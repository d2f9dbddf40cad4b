#!/usr/bin/env bash
# Gives the demo client its settings: the demo server in its server list, selected with its first
# scanner, and a destination folder. A settings file the client already saved keeps every other
# value; a missing server or a missing or empty folder is set again, so that the first "Scan" of
# every start stores a file.
# Usage: scripts/demo-client-settings.sh CONFIG_FOLDER PORT SCANS_FOLDER
set -euo pipefail
config_folder="$1"
port="$2"
scans="$3"

settings="$config_folder/Keldor Works/Norvane.conf"
mkdir -p "$(dirname "$settings")" "$scans"

# Puts KEY=VALUE into the [General] section, where the client keeps its values.
add_general_value() {
    if grep -q '^\[General\]' "$settings"; then
        sed -i "/^\[General\]/a $1=$2" "$settings"
    else
        printf '[General]\n%s=%s\n' "$1" "$2" >> "$settings"
    fi
}

if [ ! -f "$settings" ]; then
    printf '[General]\nServer1=127.0.0.1:%s\nRecentServer=0\nLastScanner=0\nFolder=%s\n' \
        "$port" "$scans" > "$settings"
    exit 0
fi
if grep -q '^Server1=' "$settings"; then
    sed -i "s|^Server1=127\.0\.0\.1:.*|Server1=127.0.0.1:$port|" "$settings"
else
    add_general_value Server1 "127.0.0.1:$port"
fi
if ! grep -q '^Folder=.' "$settings"; then
    sed -i '/^Folder=/d' "$settings"
    add_general_value Folder "$scans"
fi
