# Sourced by the tests that run the real program: an X server of its own, and a wait for a window.
# The caller sets app to the program's process id, if it starts one, so that it is ended too.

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

start_xserver() { # work folder; exports DISPLAY
    # A display number of our own, away from the ones desktops and other test runs use first.
    local display= candidate
    for attempt in $(seq 20); do
        candidate=$((200 + (RANDOM % 700)))
        [[ -e /tmp/.X$candidate-lock || -e /tmp/.X11-unix/X$candidate ]] && continue
        Xvfb ":$candidate" -screen 0 1024x768x24 -dpi 96 -nolisten tcp -noreset >"$1/xvfb.log" 2>&1 &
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
    [[ -n $display ]] || { echo "Xvfb did not start"; cat "$1/xvfb.log"; exit 1; }
    export DISPLAY=:$display
}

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
