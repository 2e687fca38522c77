#!/usr/bin/env bash
# `make run`: starts Vizorb. With a desktop (DISPLAY set) it simply runs.
# Without one it runs Vizorb on a virtual display, shows a short scripted
# magnification, saves screenshots under <build>/demo/ and ends it cleanly.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
exe="$build/bin/vizorb"

if [ -n "${DISPLAY:-}" ]; then
    exec "$exe"
fi

. scripts/xvfb-lib.sh
start_xvfb 1280x800x24
demo="$build/demo"
mkdir -p "$demo"
shot() { "$build/tools/vizorb-shot" "$DISPLAY" "$demo/$1" && echo "run: saved $demo/$1"; }

# Something to magnify: a fine grid over the whole screen.
xsetroot -mod 6 6 -fg '#204080' -bg '#f0f0e0'

config=$(mktemp -d)
XDG_CONFIG_HOME="$config" "$exe" &
pid=$!
sleep 2
shot 1-start.png

# Drag the lens by its middle and let go: it shows the screen magnified.
xdotool mousemove 450 450 mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $((450 + step * 15)) $((450 - step * 5))
    sleep 0.03
done
shot 2-dragging.png
xdotool mouseup 1
sleep 1
shot 3-magnified.png

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
echo "run: Vizorb ended with status $status; settings saved:"
sed 's/^/  /' "$config/vizorb2.plist" || true
rm -rf "$config"
exit "$status"
