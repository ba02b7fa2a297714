#!/usr/bin/env bash
# The Windows panel as a user meets it under Wine: ktz-servo28.exe on an X display, driven with
# real X input (pointer clicks, keys to the focused window). With "serie" it talks to
# ktz-servo28-sim over COM1, which Wine maps to the board's pseudo-terminal; with "demo" it runs
# --demo against the virtual board inside the program. Either way: the start reads the 28
# positions in channel order and sends no "S"; an arrow click on slider 5 sends "S" for channel 4;
# "Enviar la posición a todos" sends "T" with the 28 values; "Establecer como inicio" sends 28
# "I"; the serial dialog accepts with Enter and sends "A"; the close box ends the program with
# status 0. Prints one line "win32-wine-e2e: ..." when it passes.
# Usage: panel_wine_xdotool.sh PANEL.exe SIM serie|demo [CAPTURE.png]
set -uo pipefail
exe=$1
sim=$2
modo=$3
captura=${4:-}
source "$(dirname "$0")/../../apoyo/wine_x11.sh"

falla() {
  echo "FAIL ($modo): $*"
  rastro 12
  exit 1
}

# What the board received, one message a line (a Windows program's output ends its lines in CRLF).
lineas() { tr -d '\r' <"$traza"; }
cuantas() { lineas | grep -c "^rs232 $1 "; }
al_menos() { (($(cuantas "$1") >= $2)); }

# The panel's settings file goes beside its own copy of the program.
cp "$exe" "$tmp/ktz-servo28.exe"
titulo=$TITULO_PANEL
argumentos=()
if [[ $modo == serie ]]; then
  "$sim" --serial --trace >"$tmp/sim.out" 2>"$tmp/sim.err" &
  simpid=$!
  esperar 10 test -s "$tmp/sim.out" || { echo "FAIL: the virtual board did not start"; exit 1; }
  pty=$(head -n 1 "$tmp/sim.out")
  "$raiz/scripts/wine-com.sh" 1 "$pty" || { echo "FAIL: could not map COM1"; exit 1; }
  printf '[Settings]\r\nModo=0\r\nPuerto=1\r\nBaudios=9600\r\n' >"$tmp/Conf.ini"
  traza=$tmp/sim.out
  patron=$titulo
else
  # The demo keeps its settings in the prefix's %LOCALAPPDATA%: it starts from the defaults.
  find "$KTZ_WINEPREFIX/drive_c/users" -path '*ktz-servo28/demo/Conf.ini' -delete 2>/dev/null
  argumentos=(--demo --trace)
  traza=$tmp/panel.out
  patron="$titulo \\(demostración\\)"
fi

"$raiz/scripts/wine-x11.sh" "$tmp/ktz-servo28.exe" "${argumentos[@]}" >"$tmp/panel.out" \
  2>"$tmp/panel.err" &
pid=$!

ventana=$(ventana "$patron" 60)
[[ -n $ventana ]] || falla "the panel's window did not appear"
esperar 30 al_menos P 28 || falla "the first refresh did not read 28 positions"
canales=$(lineas | grep '^rs232 P ' | head -n 28 | awk '{print $3}' | tr '\n' ' ')
[[ $canales == "$(seq -s ' ' 0 27) " ]] || falla "the start read the channels in the order $canales"
lineas | grep -q '^rs232 S ' && falla "the start sent a position"

# The client area inside Wine's own frame (no window manager), 662 x 514 at 96 dots per inch.
eval "$(xdotool getwindowgeometry --shell "$ventana")"
bx=$(((WIDTH - 662) / 2))
by=$((HEIGHT - 514 - bx))
en() { clic $((X + bx + $1)) $((Y + by + $2)); }

# Slider 5 (index 4): 33 x 129 at (184, 24); its lower arrow moves it one down, 128 to 129.
en 200 145
esperar 10 al_menos S 1 || falla "the arrow click sent no position"
[[ $(lineas | grep '^rs232 S ') == "rs232 S 4 129" ]] ||
  falla "the arrow click sent $(lineas | grep '^rs232 S ' | tr '\n' ';')"
valores=$(for i in $(seq 0 27); do if ((i == 4)); then echo -n " 129"; else echo -n " 128"; fi; done)

# "Enviar la posición a todos" at (464, 368), 183 x 41.
en 555 388
esperar 10 al_menos T 1 || falla "Enviar la posición a todos sent nothing"
[[ $(lineas | grep '^rs232 T') == "rs232 T$valores" ]] || falla "T carried other values"

# "Establecer como inicio" at (464, 416).
en 555 436
esperar 20 al_menos I 28 || falla "Establecer como inicio sent $(cuantas I) I"
inicio=$(lineas | grep '^rs232 I ' | awk '{printf " %s", $4}')
orden=$(lineas | grep '^rs232 I ' | awk '{printf " %s", $3}')
[[ $inicio == "$valores" && $orden == " $(seq -s ' ' 0 27)" ]] || falla "I went out as$orden:$inicio"

# "Propiedades RS232" at (464, 464); Enter accepts the dialog.
en 555 484
dialogo=$(ventana 'Configuración RS232')
[[ -n $dialogo ]] || falla "the serial dialog did not open"
xdotool key Return
esperar 10 al_menos A 1 || falla "Enter in the dialog sent no speed"
[[ $(lineas | grep '^rs232 A ') == "rs232 A 0" ]] || falla "the dialog sent $(lineas | grep '^rs232 A ')"
esperar 30 al_menos P 56 || falla "accepting the dialog did not read the positions again"
sin_ventana 'Configuración RS232' ||
  falla "the dialog stayed open"

# Ctrl+O, the path typed into the system's file chooser, Enter: the pose reaches the sliders and goes
# out in one "T". Channel c at 10 + 3c.
pose=$(for i in $(seq 0 27); do echo -n " $((10 + 3 * i))"; done)
printf '{"formato": "ktz-servo28-pose", "version": 1, "posiciones": [%s]}\n' \
  "$(echo $pose | tr ' ' ',')" >"$tmp/pose.json"
xdotool key ctrl+o
elegir=$(ventana 'Cargar pose')
[[ -n $elegir ]] || falla "Ctrl+O opened no file chooser"
sleep 0.5
xdotool type --delay 20 "Z:${tmp//\//\\}\\pose.json"
xdotool key Return
esperar 10 al_menos T 2 || falla "the pose loaded by Ctrl+O sent no T"
[[ $(lineas | grep '^rs232 T' | tail -n 1) == "rs232 T$pose" ]] || falla "the pose's T carried other values"
(($(cuantas S) == 1)) || falla "loading the pose sent S"
sin_ventana 'Cargar pose' ||
  falla "the file chooser stayed open"

if [[ -n $captura ]]; then
  sleep 0.5
  "$raiz/scripts/captura_x11.py" "$ventana" "$captura" >/dev/null || falla "no screenshot"
fi

# The close box of Wine's frame, at the right end of the caption bar.
xdotool mousemove $((X + WIDTH - bx - 9)) $((Y + by / 2 + 1)) click 1
esperar 15 bash -c "! kill -0 $pid 2>/dev/null" || falla "the program did not end after its close box"
wait "$pid"
estado=$?
pid=
((estado == 0)) || falla "the program ended with status $estado"
echo "win32-wine-e2e: $modo: 28 P in channel order and no S at start; arrow click S 4 129;" \
  "T with 28 values; 28 I; Enter in the dialog A 0 and 28 P; Ctrl+O, a pose file typed into the" \
  "chooser: one T with its 28 values; close box, exit 0"
