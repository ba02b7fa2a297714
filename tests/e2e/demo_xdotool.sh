#!/usr/bin/env bash
# The demo panel as a user meets it: started as its own process on an X display, a slider dragged
# with real pointer events, the window closed. Passes when the caption says it is a demo, the
# virtual controller received the new position of that channel and the program ended with status 0.
# PANEL may be the build's program or one unpacked from the Debian package.
# Usage: demo_xdotool.sh PANEL CLOSER   (run under xvfb-run)
set -uo pipefail
panel=$1
cerrar=$2
source "$(dirname "$0")/../apoyo/xdotool.sh"

tmp=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
export XDG_CACHE_HOME=$tmp/cache XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
traza=$tmp/traza.txt

falla() {
  echo "FAIL: $*"
  echo "--- what the virtual controller received:"
  tail -n 20 "$traza"
  exit 1
}


"$panel" --demo --trace >"$traza" 2>"$tmp/errores.txt" &
pid=$!

ventana=$(ventana 'Demostracion controladora KTZ-Servo 28.*')
[[ -n $ventana ]] || falla "the panel's window did not appear"
titulo=$(xdotool getwindowname "$ventana")
[[ $titulo == 'Demostracion controladora KTZ-Servo 28 USB-RS232 (demostración)' ]] ||
  falla "the demo's caption is '$titulo', which does not say it is a demo"
refresco_hecho() { (($(grep -c '^rs232 P ' "$traza") >= 28)); }
esperar 20 refresco_hecho || falla "the first refresh did not read 28 positions"
grep -q ' S ' "$traza" && falla "the start sent a position"

# Channel 5's slider (index 4): 33 x 129 pixels at (184, 24) in the client area. Press on its thumb
# (the middle, position 128) and drag it down.
eval "$(xdotool getwindowgeometry --shell "$ventana")"
x=$((X + 184 + 16))
y=$((Y + 24 + 64))
xdotool mousemove "$x" "$y" mousedown 1
for paso in 4 8 12 16 20; do xdotool mousemove "$x" $((y + paso)); sleep 0.05; done
xdotool mouseup 1

esperar 10 grep -qE '^rs232 S 4 ([0-9]+)$' "$traza" || falla "dragging the slider sent no position"
ultima=$(grep -E '^rs232 S 4 ' "$traza" | tail -n 1 | awk '{print $4}')
((ultima > 128)) || falla "the dragged slider sent $ultima, not a position below the start"
grep -E '^rs232 S ' "$traza" | grep -qvE '^rs232 S 4 ' && falla "another channel moved"

"$cerrar" "$ventana" || falla "could not ask the window to close"
esperar 10 bash -c "! kill -0 $pid 2>/dev/null" || falla "the program did not end after its window closed"
wait "$pid"
estado=$?
((estado == 0)) || falla "the program ended with status $estado"
echo "demo panel: caption '$titulo'; slider 5 moved the virtual servo to $ultima; window closed; exit 0"
