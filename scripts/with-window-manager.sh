#!/usr/bin/env bash
# Runs a command on a private virtual X display managed by a small window manager (openbox), so
# that frames, title bars and border icons are real. Exits with 77 (the "skipped" code of CTest)
# and a message when Xvfb or openbox is not installed.
#   scripts/with-window-manager.sh command [argument...]
set -euo pipefail

for tool in Xvfb openbox xprop; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (scripts/install-dependencies.sh installs it)" >&2
        exit 77
    fi
done

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
cleanup() {
    for pid in $wm_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# A display number of its own, away from the low numbers desktops and xvfb-run take; tried again
# with another number when that one turns out to be taken.
display=""
for _ in 1 2 3 4 5; do
    candidate=$((100 + RANDOM % 800))
    [ -e "/tmp/.X$candidate-lock" ] && continue
    Xvfb ":$candidate" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 200); do
        if xprop -display ":$candidate" -root >/dev/null 2>&1; then
            display=$candidate
            break
        fi
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$display" ] && break
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
done
if [ -z "$display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$display"

# A private openbox configuration home keeps the user's own settings out of the way.
XDG_CONFIG_HOME="$work/config" openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 200); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
        break
    fi
    sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    echo "openbox did not start:" >&2
    cat "$work/openbox.log" >&2
    exit 1
fi

export QT_QPA_PLATFORM=xcb
"$@"
