#!/usr/bin/env bash
# The channels window of the Windows panel under Wine, with real X input (pointer clicks and drags,
# keys to the focused window). With "serie" the panel talks to ktz-servo28-sim over COM1; with
# "usb" it runs --demo with Modo 1 against the virtual board inside the program, over its HID link.
# Either way: Ctrl+L opens the window; channel 5's limits typed into its cells (a click, then Tab),
# Enter accepts; the settings file holds them; slider 5 dragged past both ends, its arrows clicked
# and held at the ends, its trough clicked and its keys pressed: the board never receives a
# position for channel 5 outside 100..150, nor does "Enviar la posición a todos" carry one. Over
# USB the window first read the 28 PWM starts and widths, and one start typed in goes out as the
# only "O" and no "N". Prints one line "win32-wine-e2e: ..." when it passes.
# Usage: canales_wine_xdotool.sh PANEL.exe SIM serie|usb [CAPTURE.png]
set -uo pipefail
exe=$1
sim=$2
modo=$3
captura=${4:-}
source "$(dirname "$0")/../../apoyo/wine_x11.sh"

conf=
limpiar_tambien() {
  if [[ $modo == usb && -n $conf ]]; then rm -f "$conf"; fi
}

falla() {
  echo "FAIL ($modo): $*"
  rastro 12
  exit 1
}

# What the board received, one message a line ("rs232 S 4 129", "usb Q 3"), without the CR of a
# Windows program's output.
lineas() { tr -d '\r' <"$traza"; }
cuantas() { lineas | grep -c "^$enlace $1\$" || true; }
al_menos() { (($(lineas | grep -c "^$enlace $1") >= $2)); }
# The positions channel 5 was sent, one a line.
de_canal5() { lineas | awk -v e="$enlace" '$1 == e && $2 == "S" && $3 == 4 {print $4}'; }
clave() { tr -d '\r' <"$conf" | grep -qx "$1"; }

cp "$exe" "$tmp/ktz-servo28.exe"
if [[ $modo == serie ]]; then
  "$sim" --serial --trace >"$tmp/sim.out" 2>"$tmp/sim.err" &
  simpid=$!
  esperar 10 test -s "$tmp/sim.out" || { echo "FAIL: the virtual board did not start"; exit 1; }
  "$raiz/scripts/wine-com.sh" 1 "$(head -n 1 "$tmp/sim.out")" || { echo "FAIL: no COM1"; exit 1; }
  conf=$tmp/Conf.ini
  printf '[Settings]\r\nModo=0\r\nPuerto=1\r\nBaudios=9600\r\n' >"$conf"
  argumentos=()
  traza=$tmp/sim.out
  enlace=rs232
  patron=$TITULO_PANEL
else
  # The demo keeps its settings in the prefix's %LOCALAPPDATA%: USB from the start.
  "$raiz/scripts/wine-run.sh" reg query 'HKCU\Software\Wine' >/dev/null 2>&1
  locales=$(ls -d "$KTZ_WINEPREFIX"/drive_c/users/"$(id -un)"/AppData/Local 2>/dev/null | head -n 1)
  [[ -n $locales ]] || { echo "FAIL: the Wine prefix has no AppData\\Local"; exit 1; }
  mkdir -p "$locales/ktz-servo28/demo"
  conf=$locales/ktz-servo28/demo/Conf.ini
  printf '[Settings]\r\nModo=1\r\nPuerto=1\r\nBaudios=9600\r\n' >"$conf"
  argumentos=(--demo --trace)
  traza=$tmp/panel.out
  enlace=usb
  patron="$TITULO_PANEL \\(demostración\\)"
fi

"$raiz/scripts/wine-x11.sh" "$tmp/ktz-servo28.exe" "${argumentos[@]}" >"$tmp/panel.out" \
  2>"$tmp/panel.err" &
pid=$!
principal=$(ventana "$patron" 60)
[[ -n $principal ]] || falla "the panel's window did not appear"
esperar 30 al_menos P 28 || falla "the first refresh did not read 28 positions"

# The main window's client area inside Wine's own frame: 662 x 514 at 96 dots per inch.
eval "$(xdotool getwindowgeometry --shell "$principal")"
bx=$(((WIDTH - 662) / 2))
by=$((HEIGHT - 514 - bx))
mx=$((X + bx))
my=$((Y + by))
cierre_x=$((X + WIDTH - bx - 9))
cierre_y=$((Y + by / 2 + 1))
en() { clic $((mx + $1)) $((my + $2)); }

# Ctrl+L on the window's background (beside the board's picture) opens the channels window once
# the start is over: the last position read is not yet its end, so the key is pressed again
# until the window comes.
abrir_canales() {
  local intento
  for intento in 1 2 3 4 5; do
    en 440 250
    teclas ctrl+l
    canales=$(ventana 'Canales' 3)
    [[ -n $canales ]] && return 0
  done
  return 1
}
abrir_canales || falla "Ctrl+L opened no channels window"
if [[ $enlace == usb ]]; then
  esperar 10 al_menos R 28 || falla "the window read $(cuantas 'R [0-9]*') PWM widths, not 28"
  (($(lineas | grep -c "^usb Q ") == 28)) || falla "the window read the PWM starts other than once"
fi
# Its client area, 676 x 696, inside the frame Wine draws for a tool window.
eval "$(xdotool getwindowgeometry --shell "$canales")"
cx=$((X + (WIDTH - 676) / 2))
cy=$((Y + HEIGHT - 696 - (WIDTH - 676) / 2))
celda() { clic $((cx + $1)) $((cy + $2)); }

# Row 5 stands at 116; its "Mínimo" cell at 196 (52 wide), "Máximo" next to it. The pointer puts
# the caret in the minimum; Tab selects the maximum's text, as it runs through the row.
celda 222 126
teclas Home shift+End
escribir 100
teclas Tab
escribir 150
if [[ $enlace == usb ]]; then
  # The row's "Inicio PWM" at 520, 72 wide.
  celda 556 126
  teclas Home shift+End
  escribir 77
fi
teclas Return
sin_ventana 'Canales' || falla "Enter did not close the channels window"
esperar 10 clave 'Minimo5=100' || falla "Conf.ini holds no Minimo5=100: $(tr -d '\r' <"$conf" | tr '\n' ' ')"
clave 'Maximo5=150' || falla "Conf.ini holds no Maximo5=150"
if [[ $enlace == usb ]]; then
  esperar 10 al_menos 'O ' 1 || falla "the typed PWM start was not sent"
  [[ $(lineas | grep -E '^usb [ON] ') == "usb O 4 77" ]] ||
    falla "Aceptar sent $(lineas | grep -E '^usb [ON] ' | tr '\n' ';') for one start changed"
fi
# The slider stood at 128, inside the new limits: nothing was sent for it.
[[ -z $(de_canal5) ]] || falla "accepting the limits sent channel 5 $(de_canal5 | tr '\n' ' ')"

# Slider 5 is 33 x 129 at (184, 24): arrows of 16 at each end, a thumb of 16 between them that
# stands 81 pixels * (value - 100) / 50 below the upper arrow.
x5=200
pulgar() { echo $((24 + 16 + 81 * ($1 - 100) / 50 + 8)); }
arrastrar() {  # from y, to y (client coordinates)
  xdotool mousemove $((mx + x5)) $((my + $1)) mousedown 1
  sleep 0.2
  local paso
  for paso in 1 2 3 4 5 6; do
    xdotool mousemove $((mx + x5)) $((my + $1 + ($2 - $1) * paso / 6))
    sleep 0.1
  done
  sleep 0.3
  xdotool mouseup 1
  sleep 0.5
}
ultima() { de_canal5 | tail -n 1; }

# Up past the top, then down past the bottom: 50 pixels beyond the slider's ends, where the thumb
# still follows the pointer (farther off it goes back where the drag began, as on Windows).
arrastrar "$(pulgar 128)" -26
esperar 5 test "$(ultima)" = 100 || falla "the drag up ended at $(ultima), not at the minimum"
antes=$(de_canal5 | wc -l)
# The upper arrow at the minimum: clicks and a held press.
for _ in 1 2 3; do en $x5 32; done
xdotool mousemove $((mx + x5)) $((my + 32)) mousedown 1 sleep 1.5 mouseup 1
arrastrar "$(pulgar 100)" 203
esperar 5 test "$(ultima)" = 150 || falla "the drag down ended at $(ultima), not at the maximum"
for _ in 1 2 3; do en $x5 145; done
xdotool mousemove $((mx + x5)) $((my + 145)) mousedown 1 sleep 1.5 mouseup 1
sleep 0.5
# The trough above the thumb at the maximum: one step up, to 149.
en $x5 70
esperar 5 test "$(ultima)" = 149 || falla "the trough click sent $(ultima), not 149"
# The slider has the focus: End, Down and Page Down at the maximum, Home, Up and Page Up at the
# minimum.
teclas End Down Next Next Home Up Prior Prior
esperar 5 test "$(ultima)" = 100 || falla "Home sent $(ultima), not the minimum"
sleep 0.5

# "Enviar la posición a todos" at (464, 368), 183 x 41: channel 5 inside its limits.
en 555 388
esperar 10 al_menos 'T ' 1 || falla "Enviar la posición a todos sent nothing"
t5=$(lineas | grep "^$enlace T " | tail -n 1 | awk '{print $7}')

fuera=$(de_canal5 | awk '$1 < 100 || $1 > 150' | tr '\n' ' ')
[[ -z $fuera ]] || falla "channel 5 was sent $fuera outside 100..150"
((t5 >= 100 && t5 <= 150)) || falla "T carried $t5 for channel 5"
enviados=$(de_canal5 | wc -l)

if [[ -n $captura ]]; then
  abrir_canales || falla "Ctrl+L did not open the channels window again"
  # The pointer off the window, so no tip stands over the picture.
  xdotool mousemove 5 5
  sleep 1
  "$raiz/scripts/captura_x11.py" "$canales" "$captura" >/dev/null || falla "no screenshot"
  teclas Escape
  sin_ventana 'Canales' || falla "Escape did not close the channels window"
fi

# The close box of Wine's frame, at the right end of the main window's caption bar.
xdotool mousemove $cierre_x $cierre_y click 1
esperar 15 bash -c "! kill -0 $pid 2>/dev/null" || falla "the program did not end after its close box"
wait "$pid"
estado=$?
pid=
((estado == 0)) || falla "the program ended with status $estado"
pwm=
[[ $enlace == usb ]] && pwm=" 28 Q and 28 R on opening, one start typed: O 4 77 alone;"
echo "win32-wine-e2e: channels over $enlace: Ctrl+L, limits 100..150 typed, Enter: Conf.ini holds" \
  "them;$pwm drags past both ends, arrows clicked and held at the ends, trough, keys:" \
  "$enviados positions for channel 5, all inside 100..150 (T carried $t5); close box, exit 0"
