#!/usr/bin/env bash
# Starts the real program in an X server. With a spreadsheet program on PATH its window appears
# at its size; without one it shows its message and, once that is answered, the process is gone.
set -euo pipefail
program=$1
work=$2
rm -rf "$work"
mkdir -p "$work/with" "$work/without" "$work/config"
chmod 700 "$work"
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work

# A stand-in spreadsheet program: the check only runs it with --version.
printf '#!/bin/sh\necho "LibreOffice 7.4"\n' > "$work/with/localc"
chmod +x "$work/with/localc"

# A display number of our own, away from the ones desktops and other test runs use first.
xvfb=
app=
cleanup() {
    [[ -n $app ]] && kill "$app" 2>/dev/null || true
    if [[ -n $xvfb ]]; then
        kill "$xvfb" 2>/dev/null || true
        # A server still shutting down would remove the socket of the next one on its display.
        wait "$xvfb" 2>/dev/null || true
    fi
}
trap cleanup EXIT
display=
for attempt in $(seq 20); do
    candidate=$((200 + (RANDOM % 700)))
    [[ -e /tmp/.X$candidate-lock || -e /tmp/.X11-unix/X$candidate ]] && continue
    Xvfb ":$candidate" -screen 0 1024x768x24 -dpi 96 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do
        DISPLAY=:$candidate xdpyinfo >/dev/null 2>&1 && break
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$xvfb" 2>/dev/null && DISPLAY=:$candidate xdpyinfo >/dev/null 2>&1; then
        display=$candidate
        break
    fi
    wait "$xvfb" 2>/dev/null || true
    xvfb=
done
[[ -n $display ]] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$display

wait_for_window() { # name -> window id
    for _ in $(seq 150); do
        local id
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
        if [[ -n $id ]]; then
            echo "$id"
            return 0
        fi
        sleep 0.2
    done
    return 1
}

# 1. The window opens at its size.
PATH=$work/with "$program" >"$work/with.log" 2>&1 &
app=$!
window=$(wait_for_window '^Cindervale$') || { echo "the main window did not appear"; cat "$work/with.log"; exit 1; }
geometry=$(xdotool getwindowgeometry "$window")
echo "$geometry"
grep -q 'Geometry: 536x456' <<<"$geometry" || { echo "unexpected window size"; exit 1; }
if command -v import >/dev/null 2>&1; then
    import -window root "$work/screenshot.png" 2>/dev/null || true
fi
kill "$app"
wait "$app" 2>/dev/null || true
app=

# 2. No spreadsheet program: the message, then the end.
PATH=$work/without "$program" >"$work/without.log" 2>&1 &
app=$!
wait_for_window 'Cindervale' >/dev/null || { echo "the message did not appear"; cat "$work/without.log"; exit 1; }
# Answer the message with the keyboard, as a user would (OK is its default button).
for _ in $(seq 50); do
    box=$(xdotool search --onlyvisible --name 'Cindervale' 2>/dev/null | tail -n 1 || true)
    [[ -n $box ]] && xdotool windowfocus "$box" 2>/dev/null && xdotool key Return 2>/dev/null || true
    sleep 0.2
    kill -0 "$app" 2>/dev/null || break
done
if kill -0 "$app" 2>/dev/null; then
    echo "the program is still running after the message was answered"
    exit 1
fi
app=
if xdotool search --onlyvisible --name 'Cindervale' >/dev/null 2>&1; then
    echo "a window was left behind"
    exit 1
fi
echo "smoke test passed"
