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

# A display number of its own, which Xvfb itself picks among the free ones and writes to a file
# once it accepts connections. Debian's Xvfb leaves no lock file for the number, and one that tries
# a number another is starting on replaces that number's socket file before it moves on: runs side
# by side start their servers one at a time. -noreset: an X server resets when its last client
# goes, and refuses whoever connects meanwhile; the checks below come and go while openbox starts.
: >"$work/display"
exec 9>"/tmp/norvane-xvfb-start-$(id -u).lock"
flock 9
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 \
    3>"$work/display" 9>&- &
xvfb_pid=$!
display=""
for _ in $(seq 200); do
    display=$(tr -d '[:space:]' <"$work/display")
    [ -n "$display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
exec 9>&-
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
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.1
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    echo "openbox did not start on display $DISPLAY:" >&2
    cat "$work/openbox.log" >&2
    echo "Xvfb's log:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi

export QT_QPA_PLATFORM=xcb
"$@"
