#!/usr/bin/env bash
# Scans from two servers on the same settings of SANE's test device and requires the same bytes
# from both: this machine's server, and the packaged one installed in a system of another
# architecture (check-arch-packages.sh), which runs there under emulation. Each runs in a private
# network of its own with only loopback; the scans go by the Norvane protocol (this machine's
# NorvaneClient, run from its command line) and by eSCL over HTTP and HTTPS (curl).
#
#   compare-scans.sh PROGRAMS_FOLDER SYSTEM WORK_FOLDER
#
# PROGRAMS_FOLDER holds this machine's NorvaneProSRV and NorvaneClient; SYSTEM is the root of the
# other system, with norvane-server installed. Needs root (or root of a user namespace).
set -euo pipefail

programs="$1"
system="$2"
work="$3"

if [ -z "${NORVANE_PRIVATE_NETWORK:-}" ]; then
    NORVANE_PRIVATE_NETWORK=1 exec unshare --net "$0" "$@"
fi
ip link set lo up

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

native_port=8900
foreign_port=9900
# Each server's eSCL base port; the first scanner is served at /eSCL there.
native_escl=8910
foreign_escl=9910

mkdir -p "$work" "$system/tmp/norvane"
servers=()
stop_servers() {
    for server in "${servers[@]}"; do
        kill -TERM "$server" 2>/dev/null || true
    done
    wait
}
trap stop_servers EXIT

# start_server NAME PORT ESCL_PORT ROOT COMMAND...: starts a server whose folders (SANE
# configuration, temporary files, state, settings) are under ROOT as the command sees it, and
# waits until it serves both ports.
start_server() {
    local name=$1 port=$2 escl=$3 root=$4
    shift 4
    local log=$work/$name-server.log
    "$@" env SANE_CONFIG_DIR="$root/sane" TEMP="$root/temp" XDG_STATE_HOME="$root/state" \
        XDG_CONFIG_HOME="$root/config" NorvaneProSRV --config "$root/empty.conf" \
        --port "$port" --escl-port "$escl" --no-announce >"$log" 2>&1 &
    servers+=($!)
    # The eSCL line comes last, once both ports serve; a failed start says why and ends.
    local waited
    for ((waited = 0; waited < 600; ++waited)); do
        if grep -q "serving eSCL on port $escl" "$log"; then
            return 0
        fi
        kill -0 "${servers[-1]}" 2>/dev/null || break
        sleep 0.2
    done
    cat "$log" >&2
    fail "the $name server did not start"
}

# prepare_folders FOLDER: a SANE configuration of the test backend only, whose devices draw
# their colour pattern (rather than a page of one colour, which any encoder gets right), and
# empty folders.
prepare_folders() {
    mkdir -p "$1/sane" "$1/temp" "$1/state" "$1/config"
    echo test >"$1/sane/dll.conf"
    echo 'test-picture "Color pattern"' >"$1/sane/test.conf"
    : >"$1/empty.conf"
}

prepare_folders "$work/native"
prepare_folders "$system/tmp/norvane"
start_server native "$native_port" "$native_escl" "$work/native" env PATH="$programs:$PATH"
start_server foreign "$foreign_port" "$foreign_escl" /tmp/norvane chroot "$system"

# norvane_scan PORT FOLDER ARGUMENT...: one scan by the Norvane protocol into an empty folder,
# with the client's settings naming the server and its first scanner.
norvane_scan() {
    local port=$1 folder=$2
    shift 2
    local config=$folder.config
    mkdir -p "$folder" "$folder.temp" "$config/Keldor Works"
    printf '[General]\nServer1=127.0.0.1:%s\nRecentServer=0\nLastScanner=0\nFolder=%s\n' \
        "$port" "$folder" >"$config/Keldor Works/Norvane.conf"
    XDG_CONFIG_HOME=$config TEMP=$folder.temp QT_QPA_PLATFORM=offscreen \
        timeout 600 "$programs/NorvaneClient" "$@" /start=1 /close=1 >"$folder.log" 2>&1 ||
        { cat "$folder.log" >&2; fail "the Norvane scan from port $port failed"; }
    find "$folder" -type f -print -quit
}

# escl_scan SCHEME PORT FILE FORMAT COLOUR_MODE DPI: one eSCL scan job of the glass's first page.
escl_scan() {
    local scheme=$1 port=$2 file=$3 format=$4 mode=$5 dpi=$6
    local base="$scheme://127.0.0.1:$port/eSCL" location
    local settings='<?xml version="1.0" encoding="UTF-8"?>'
    settings+='<scan:ScanSettings xmlns:scan="http://schemas.hp.com/imaging/escl/2011/05/03"'
    settings+=' xmlns:pwg="http://www.pwg.org/schemas/2010/12/sm"><pwg:Version>2.63</pwg:Version>'
    settings+="<pwg:InputSource>Platen</pwg:InputSource><scan:ColorMode>$mode</scan:ColorMode>"
    settings+="<pwg:DocumentFormat>$format</pwg:DocumentFormat>"
    settings+="<scan:XResolution>$dpi</scan:XResolution><scan:YResolution>$dpi</scan:YResolution>"
    settings+='</scan:ScanSettings>'
    # Until the server knows its scanners it answers 503, which curl tries again after.
    location=$(curl -sS --insecure --fail --retry 60 --retry-delay 1 --max-time 60 \
        -o /dev/null -D - -H 'Content-Type: text/xml' --data-binary "$settings" \
        "$base/ScanJobs" | sed -n 's/^[Ll]ocation: *\([^[:space:]]*\).*/\1/p') ||
        fail "no eSCL job from $base"
    [ -n "$location" ] || fail "the eSCL job from $base has no location"
    curl -sS --insecure --fail --max-time 600 -o "$file" "$location/NextDocument" ||
        fail "no page from the eSCL job $location"
    echo "$file"
}

# compare WHAT NATIVE_FILE FOREIGN_FILE
compare() {
    [ -s "$2" ] || fail "$1: this machine's server sent nothing"
    cmp "$2" "$3" || fail "$1: the servers' files differ ($2, $3)"
    echo "$1: the same $(stat -c %s "$2") bytes from both servers"
}

# Norvane scan jobs: colour JPEG and grey TIFF at 150 dpi, a colour PDF at 100 dpi.
norvane_cases=(
    "jpeg-colour /ext=jpg /mode=3 /resolution=150"
    "tiff-grey /ext=tif /mode=2 /resolution=150"
    "pdf-colour /ext=pdf /mode=3 /resolution=100"
)
for entry in "${norvane_cases[@]}"; do
    read -r name arguments <<<"$entry"
    # shellcheck disable=SC2086 # the arguments are words
    native=$(norvane_scan "$native_port" "$work/norvane-native-$name" $arguments)
    # shellcheck disable=SC2086
    foreign=$(norvane_scan "$foreign_port" "$work/norvane-foreign-$name" $arguments)
    compare "Norvane $name" "$native" "$foreign"
done

# eSCL jobs: scheme, format, colour mode, resolution.
escl_cases=(
    "http image/jpeg RGB24 150"
    "https application/pdf Grayscale8 150"
    "http image/png RGB24 100"
)
for entry in "${escl_cases[@]}"; do
    read -r scheme format mode dpi <<<"$entry"
    name="$scheme-${format#*/}-$mode-$dpi"
    native=$(escl_scan "$scheme" "$native_escl" "$work/escl-native-$name" "$format" "$mode" "$dpi")
    foreign=$(escl_scan "$scheme" "$foreign_escl" "$work/escl-foreign-$name" "$format" "$mode" \
        "$dpi")
    compare "eSCL $name" "$native" "$foreign"
done
