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

source "$(dirname "$0")/xserver.sh"
start_xserver "$work"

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
