#!/usr/bin/env bash
# Pose files in the demo panel, with real X input: Ctrl+O loads a pose file through the file
# chooser (the virtual board receives one "T" with its positions), Ctrl+S saves the sliders to a
# new file, and a right click on the board's picture opens the window's menu, whose first entry
# opens the save chooser. Files that cannot be a pose (a FIFO, a link to /proc/self/mem, nesting
# 100,000 deep) each give one warning box; the panel neither blocks nor ends on them.
# Usage: pose_xdotool.sh PANEL CLOSER   (run under xvfb-run)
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
  tail -n 5 "$traza"
  exit 1
}

posiciones=$(seq 200 -1 173 | paste -sd, -)
cat >"$tmp/brazo.json" <<FIN
{"formato": "ktz-servo28-pose", "version": 1, "posiciones": [$posiciones]}
FIN

"$panel" --demo --trace >"$traza" 2>"$tmp/errores.txt" &
pid=$!
ventana=$(ventana 'Demostracion controladora KTZ-Servo 28.*')
[[ -n $ventana ]] || falla "the panel's window did not appear"
refresco_hecho() { (($(grep -c '^rs232 P ' "$traza") >= 28)); }
esperar 20 refresco_hecho || falla "the first refresh did not read 28 positions"

# A click on the board's picture gives the window the keyboard.
eval "$(xdotool getwindowgeometry --shell "$ventana")"
xdotool mousemove $((X + 548)) $((Y + 138)) click 1
sleep 0.3

# Ctrl+O, the path typed into the chooser's file name, Return.
xdotool key ctrl+o
d=$(ventana 'Cargar pose')
[[ -n $d ]] || falla "Ctrl+O opened no file chooser"
xdotool type --delay 5 "$tmp/brazo.json"
xdotool key Return
esperado="rs232 T ${posiciones//,/ }"
esperar 10 grep -qx "$esperado" "$traza" || falla "loading the pose sent no \"T\" with its positions"
grep -q '^rs232 S ' "$traza" && falla "loading the pose sent an \"S\""

# Files that cannot be a pose: one box each, nothing sent, and the window goes on.
mkfifo "$tmp/fifo.json"
ln -s /proc/self/mem "$tmp/memoria.json"
python3 -c "print('[' * 100000 + ']' * 100000)" >"$tmp/anidada.json"
cajas() { xdotool search --onlyvisible --name '^Error$' 2>/dev/null | wc -l; }
for hostil in fifo.json memoria.json anidada.json; do
  sleep 0.3
  xdotool mousemove $((X + 548)) $((Y + 138)) click 1
  sleep 0.3
  xdotool key ctrl+o
  d=$(ventana 'Cargar pose')
  [[ -n $d ]] || falla "Ctrl+O opened no file chooser before $hostil"
  xdotool type --delay 5 "$tmp/$hostil"
  xdotool key Return
  caja=$(ventana Error 10)
  [[ -n $caja ]] || falla "$hostil gave no warning box"
  kill -0 "$pid" 2>/dev/null || falla "the panel ended on $hostil"
  sleep 0.3
  (($(cajas) == 1)) || falla "$hostil gave $(cajas) boxes"
  xdotool key Return
  esperar 10 test "$(cajas)" -eq 0 || falla "the box for $hostil did not close"
done
(($(grep -c '^rs232 T ' "$traza") == 1)) || falla "a file that cannot be a pose sent a \"T\""
[[ -p $tmp/fifo.json ]] || falla "the FIFO is no longer a FIFO"

# Ctrl+S to a file named without its suffix: it gets .json. Without a window manager the keyboard
# does not come back to the panel by itself when the chooser closes.
sleep 0.3
xdotool mousemove $((X + 548)) $((Y + 138)) click 1
sleep 0.3
xdotool key ctrl+s
d=$(ventana 'Guardar pose')
[[ -n $d ]] || falla "Ctrl+S opened no file chooser"
xdotool type --delay 5 "$tmp/guardada"
xdotool key Return
esperar 10 test -s "$tmp/guardada.json" || falla "Ctrl+S saved no file"
for p in 200 186 173; do
  grep -q "^    $p,\?\$" "$tmp/guardada.json" || falla "the saved pose lacks position $p"
done

# A right click on the picture: the window's menu; its first entry is "Guardar pose...".
sleep 0.3
xdotool mousemove $((X + 548)) $((Y + 138)) click 3
sleep 0.5
xdotool key Down Return
d=$(ventana 'Guardar pose')
[[ -n $d ]] || falla "the context menu's first entry opened no save chooser"
xdotool key Escape
sleep 0.3

"$cerrar" "$ventana" || falla "could not ask the window to close"
esperar 10 bash -c "! kill -0 $pid 2>/dev/null" || falla "the program did not end after its window closed"
wait "$pid"
estado=$?
((estado == 0)) || falla "the program ended with status $estado"
echo "demo panel: Ctrl+O loaded a pose (one T), three hostile files gave one box each, Ctrl+S" \
  "saved one, the context menu offers both"
