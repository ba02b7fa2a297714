#!/usr/bin/env bash
# Channel limits set through the channels window of the demo panel, with real X input: Ctrl+L
# opens the window, channel 5's minimum and maximum are typed into their boxes (100 and 150),
# Return accepts. Then slider 5 is pushed past both ends every way a user can: its arrows held at
# each end, the thumb dragged far beyond the slider, clicks in the trough, the keyboard. The
# virtual controller never hears a position for channel 5 outside 100..150, hears both ends, and
# the demo's settings file keeps the limits.
# Usage: canales_xdotool.sh PANEL CLOSER   (run under xvfb-run)
set -uo pipefail
panel=$1
cerrar=$2
source "$(dirname "$0")/../apoyo/xdotool.sh"

tmp=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
export XDG_CACHE_HOME=$tmp/cache XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
traza=$tmp/traza.txt
conf=$XDG_CACHE_HOME/ktz-servo28/demo/Conf.ini

falla() {
  echo "FAIL: $*"
  echo "--- what the virtual controller received for channel 5:"
  grep -E '^rs232 [ST] 4 ' "$traza" | tail -n 20
  exit 1
}

"$panel" --demo --trace >"$traza" 2>"$tmp/errores.txt" &
pid=$!
ventana=$(ventana 'Demostracion controladora KTZ-Servo 28.*')
[[ -n $ventana ]] || falla "the panel's window did not appear"
refresco_hecho() { (($(grep -c '^rs232 P ' "$traza") >= 28)); }
esperar 20 refresco_hecho || falla "the first refresh did not read 28 positions"
eval "$(xdotool getwindowgeometry --shell "$ventana")"
XP=$X YP=$Y

# A click on the board's picture gives the window the keyboard; Ctrl+L opens the channels window.
clic $((XP + 548)) $((YP + 138))
sleep 0.3
teclas ctrl+l
canales=$(ventana 'Canales')
[[ -n $canales ]] || falla "Ctrl+L opened no channels window"
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$canales")"

# Row 5 (index 4) stands 28 + 22 x 4 pixels down; its minimum box is 52 pixels wide from x 196,
# its maximum box from x 252.
fila=$((Y + 28 + 22 * 4 + 10))
clic $((X + 222)) "$fila"
sleep 0.2
teclas ctrl+a
escribir 100
clic $((X + 278)) "$fila"
sleep 0.2
teclas ctrl+a
escribir 150
teclas Return
sin_ventana 'Canales' || falla "Return did not accept the channels window"
tr -d "\r" <"$conf" | grep -qx "Minimo5=100" || falla "the settings file lacks Minimo5=100: $(cat "$conf")"
tr -d "\r" <"$conf" | grep -qx "Maximo5=150" || falla "the settings file lacks Maximo5=150"

# Slider 5 (index 4): 33 x 129 pixels at (184, 24) in the main window.
x=$((XP + 184 + 16))
arriba=$((YP + 24 + 5))
abajo=$((YP + 24 + 129 - 5))
# The up arrow, well past the minimum; then the arrow held at that end.
xdotool mousemove "$x" "$arriba" click --repeat 40 --delay 20 1
sleep 0.3
xdotool mousemove "$x" "$arriba" mousedown 1
sleep 1
xdotool mouseup 1
sleep 0.3
# The thumb, now at the top of its groove, dragged far below the slider, then far above it.
pulgar=$((YP + 24 + 22))
xdotool mousemove "$x" "$pulgar" mousedown 1
for paso in 10 30 60 120 250 400; do xdotool mousemove "$x" $((pulgar + paso)); sleep 0.05; done
for paso in 250 100 0 -100 -250 -400; do xdotool mousemove "$x" $((pulgar + paso)); sleep 0.05; done
xdotool mouseup 1
sleep 0.3
# Clicks in the trough near the bottom until past the maximum, then the down arrow held there.
xdotool mousemove "$x" $((abajo - 16)) click --repeat 70 --delay 20 1
sleep 0.3
xdotool mousemove "$x" "$abajo" click --repeat 10 --delay 20 1
xdotool mousemove "$x" "$abajo" mousedown 1
sleep 1
xdotool mouseup 1
sleep 0.3
# The keyboard: the slider has the focus from the clicks.
teclas Down Down Down Next Next End
sleep 0.2
teclas Home Up Up Prior
sleep 0.5

fuera=$(awk '$1 == "rs232" && $2 == "S" && $3 == 4 && ($4 < 100 || $4 > 150)' "$traza")
[[ -z $fuera ]] || falla "positions outside 100..150 went out: $(echo $fuera | head -c 200)"
grep -qx 'rs232 S 4 100' "$traza" || falla "slider 5 never reached its minimum"
grep -qx 'rs232 S 4 150' "$traza" || falla "slider 5 never reached its maximum"
enviados=$(grep -c '^rs232 S 4 ' "$traza")

"$cerrar" "$ventana" || falla "could not ask the window to close"
esperar 10 bash -c "! kill -0 $pid 2>/dev/null" || falla "the program did not end after its window closed"
wait "$pid"
estado=$?
((estado == 0)) || falla "the program ended with status $estado"
echo "channels window: limits 100..150 typed and saved; slider 5 sent $enviados positions," \
  "all inside them, both ends reached"
