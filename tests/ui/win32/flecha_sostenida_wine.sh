#!/usr/bin/env bash
# The Windows panel under Wine with a slider's arrow held down when the serial port has just hung
# up, with real X input: ktz-servo28-sim answers the start's 28 reads over COM1, then drops the
# line. The press on slider 5's lower arrow fails and opens one box; the user reads it for two
# seconds (the arrow's repeat would start after a fraction of one) and presses Return, then holds
# on for two more seconds before letting go. Passes when exactly one box came and the slider moved
# one step at most: its value is read back from a pose saved with Ctrl+S. Prints one line
# "win32-wine-e2e: ..." when it passes.
# Usage: flecha_sostenida_wine.sh PANEL.exe SIM
set -uo pipefail
exe=$1
sim=$2
source "$(dirname "$0")/../../apoyo/wine_x11.sh"

falla() {
  echo "FAIL: $*"
  echo "--- the board said:"
  tail -n 5 "$tmp/sim.err" 2>/dev/null
  echo "--- the panel's errors:"
  tail -n 12 "$tmp/panel.err" 2>/dev/null
  exit 1
}

"$sim" --serial --disconnect-after=28 >"$tmp/sim.out" 2>"$tmp/sim.err" &
simpid=$!
esperar 10 test -s "$tmp/sim.out" || falla "the virtual board did not start"
"$raiz/scripts/wine-com.sh" 1 "$(head -n 1 "$tmp/sim.out")" || falla "could not map COM1"
cp "$exe" "$tmp/ktz-servo28.exe"
printf '[Settings]\r\nModo=0\r\nPuerto=1\r\nBaudios=9600\r\n' >"$tmp/Conf.ini"

"$raiz/scripts/wine-x11.sh" "$tmp/ktz-servo28.exe" >"$tmp/panel.out" 2>"$tmp/panel.err" &
pid=$!
principal=$(ventana "$TITULO_PANEL" 60)
[[ -n $principal ]] || falla "the panel's window did not appear"
esperar 30 grep -q 'serial line dropped after 28 messages' "$tmp/sim.err" ||
  falla "the first refresh did not read 28 positions"
# The panel's pending read sees the line gone.
sleep 1

# The client area inside Wine's own frame (no window manager), 662 x 514 at 96 dots per inch.
eval "$(xdotool getwindowgeometry --shell "$principal")"
bx=$(((WIDTH - 662) / 2))
by=$((HEIGHT - 514 - bx))

# Slider 5 (index 4): 33 x 129 at (184, 24); its lower arrow at the bottom, value 128.
xdotool mousemove $((X + bx + 200)) $((Y + by + 145)) mousedown 1
caja=$(ventana 'Error' 20)
[[ -n $caja ]] || { xdotool mouseup 1; falla "the failed step opened no box"; }
sleep 2
teclas Return
sleep 2
xdotool mouseup 1
sin_ventana 'Error' 10 || falla "the box stayed open"
sleep 1
[[ -z $(ventana 'Error' 1) ]] || falla "a second box came"

# The sliders' values, as a pose saved through the file chooser.
xdotool mousemove $((X + bx + 500)) $((Y + by + 100)) click 1
teclas ctrl+s
[[ -n $(ventana 'Guardar pose' 20) ]] || falla "Ctrl+S opened no file chooser"
sleep 0.5
escribir "Z:${tmp//\//\\}\\valores.json"
teclas Return
esperar 10 test -s "$tmp/valores.json" || falla "the pose was not saved"
valor=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["posiciones"][4])' \
  "$tmp/valores.json") || falla "the saved pose cannot be read"
((valor <= 129)) || falla "the slider went on stepping under the box: 128 -> $valor"

kill "$pid" 2>/dev/null
echo "win32-wine-e2e: held arrow on a lost port: one box, slider 5 at $valor (was 128)"
