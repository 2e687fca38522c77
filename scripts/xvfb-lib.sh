# Shell helpers to run something on a private virtual X server.
# Sourced by run.sh and bench.sh.

# Starts Xvfb on a free display (-noreset keeps the root picture when the
# last client leaves) and exports DISPLAY. The server ends with the script.
start_xvfb() {
    local size=${1:-1280x800x24}
    local n=90
    while [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; do n=$((n + 1)); done
    Xvfb ":${n}" -screen 0 "$size" -noreset -nolisten tcp +extension RANDR >/dev/null 2>&1 &
    XVFB_PID=$!
    trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
    export DISPLAY=":${n}"
    for _ in $(seq 1 100); do
        xrandr -q >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    echo "could not start Xvfb" >&2
    return 1
}
