#!/usr/bin/env bash
# The game controllers' window of the demo panel, with real X input: Ctrl+M opens it; it lists the
# mappings the settings hold (no controller is plugged in here); a click selects channel 5's and
# "Quitar" removes it from the settings at once; Escape closes the window; the panel ends cleanly.
# What a controller's moves do is tested in the qemu guest (tests/qemu/prueba_mando.cpp).
# Usage: mando_xdotool.sh PANEL CLOSER   (run under xvfb-run)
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
mkdir -p "$(dirname "$conf")"
printf '[Mando]\nCanal5=0,normal,045e:028e Pad de prueba\nCanal9=1,invertido,045e:028e Pad de prueba\n' >"$conf"

falla() {
  echo "FAIL: $*"
  echo "--- the settings file:"
  cat "$conf"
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

# A click on the board's picture gives the window the keyboard; Ctrl+M opens the window.
clic $((XP + 548)) $((YP + 138))
sleep 0.3
teclas ctrl+m
mando=$(ventana 'Mando')
[[ -n $mando ]] || falla "Ctrl+M opened no game controllers' window"
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$mando")"

# The mappings' list starts 122 pixels down (panel/disposicion.cpp), under its header: its first
# row, channel 5's, is clicked; "Quitar" stands at (8, 340), 90 x 28.
clic $((X + 100)) $((Y + 122 + 30))
sleep 0.2
clic $((X + 8 + 45)) $((Y + 340 + 14))
quitada() { tr -d "\r" <"$conf" | grep -qx "Canal5="; }
esperar 5 quitada || falla "Quitar did not remove channel 5's mapping from the settings"
tr -d "\r" <"$conf" | grep -qx "Canal9=1,invertido,045e:028e Pad de prueba" ||
  falla "channel 9's mapping did not stay"

teclas Escape
sin_ventana 'Mando' || falla "Escape did not close the game controllers' window"
grep -qE '^rs232 S ' "$traza" && falla "a position was sent with no controller moved"

"$cerrar" "$ventana" || falla "could not ask the window to close"
esperar 10 bash -c "! kill -0 $pid 2>/dev/null" || falla "the program did not end after its window closed"
wait "$pid"
estado=$?
((estado == 0)) || falla "the program ended with status $estado"
echo "game controllers' window: opened by Ctrl+M, a mapping selected and removed from the" \
  "settings, closed by Escape, nothing sent"
