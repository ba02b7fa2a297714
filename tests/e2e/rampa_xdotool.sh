#!/usr/bin/env bash
# A channel limited to 50 units a second, with real X input: Ctrl+L opens the channels window,
# 50 is typed into channel 5's speed box, Return accepts; a click on slider 5's down arrow gives it
# the keyboard, End sends it to 255. The virtual controller hears a ramp: one "S" a frame, never
# more than 50 units a second (+1 of rounding) between two, the last one 255, and the ramp as long
# as its distance at 50 a second (within one frame).
# Usage: rampa_xdotool.sh PANEL CLOSER   (run under xvfb-run)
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
  grep -E ' rs232 [ST] 4 ' "$traza" | tail -n 20
  exit 1
}

# Each line of the trace with the moment it came, in seconds.
sellar() { while IFS= read -r linea; do echo "$EPOCHREALTIME $linea"; done; }
"$panel" --demo --trace > >(sellar >"$traza") 2>"$tmp/errores.txt" &
pid=$!
ventana=$(ventana 'Demostracion controladora KTZ-Servo 28.*')
[[ -n $ventana ]] || falla "the panel's window did not appear"
refresco_hecho() { (($(grep -c ' rs232 P ' "$traza") >= 28)); }
esperar 20 refresco_hecho || falla "the first refresh did not read 28 positions"
eval "$(xdotool getwindowgeometry --shell "$ventana")"
XP=$X YP=$Y

clic $((XP + 548)) $((YP + 138))
sleep 0.3
teclas ctrl+l
canales=$(ventana 'Canales')
[[ -n $canales ]] || falla "Ctrl+L opened no channels window"
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$canales")"
# Row 5 (index 4) stands 28 + 22 x 4 pixels down; its speed box is 64 pixels wide from x 308.
clic $((X + 340)) $((Y + 28 + 22 * 4 + 10))
sleep 0.2
teclas ctrl+a
escribir 50
teclas Return
sin_ventana 'Canales' || falla "Return did not accept the channels window"
tr -d "\r" <"$conf" | grep -qx "Velocidad5=50" || falla "the settings file lacks Velocidad5=50"

# Slider 5 (index 4): 33 x 129 pixels at (184, 24) in the main window; its down arrow at the bottom.
xdotool mousemove $((XP + 184 + 16)) $((YP + 24 + 129 - 5)) click 1
sleep 0.5
antes=$(wc -l <"$traza")
teclas End
ramp_hecha() { tail -n +"$((antes + 1))" "$traza" | grep -q ' rs232 S 4 255$'; }
esperar 15 ramp_hecha || falla "slider 5 never reached 255"
sleep 0.3
# Where the servo stood: the arrow's one step, sent at once.
desde=$(head -n "$antes" "$traza" | grep ' rs232 S 4 ' | tail -n 1 | awk '{print $5}')
[[ -n $desde ]] || falla "the click on slider 5's arrow sent nothing"
informe=$(tail -n +"$((antes + 1))" "$traza" | awk -v desde="$desde" '
  BEGIN { n = 0 }
  $2 == "rs232" && $3 == "S" && $4 == 4 {
    t[n] = $1; p[n] = $5; n++
  }
  END {
    if (n < 3) { print "FAIL too few messages: " n; exit }
    for (i = 1; i < n; i++) { d[i - 1] = t[i] - t[i - 1] }
    # The frame: the median time between two messages.
    m = n - 1
    for (i = 0; i < m; i++) for (j = i + 1; j < m; j++) if (d[j] < d[i]) { x = d[i]; d[i] = d[j]; d[j] = x }
    cuadro = d[int(m / 2)]
    anterior = desde
    for (i = 0; i < n; i++) {
      if (i > 0) {
        lapso = t[i] - t[i - 1]
        if (p[i] - p[i - 1] > 50 * lapso + 1 + 50 * 0.015) { print "FAIL step " p[i - 1] " -> " p[i] " in " lapso " s"; exit }
      }
      if (p[i] < anterior) { print "FAIL went back " anterior " -> " p[i]; exit }
      anterior = p[i]
    }
    if (p[n - 1] != 255) { print "FAIL last " p[n - 1]; exit }
    esperado = (255 - desde) / 50
    medido = t[n - 1] - t[0] + cuadro
    dif = medido - esperado; if (dif < 0) dif = -dif
    if (dif > cuadro + 0.015) { printf "FAIL lasted %.3f s, expected %.3f s (frame %.3f s)\n", medido, esperado, cuadro; exit }
    printf "%d messages from %d to 255 in %.3f s (expected %.3f s, frame %.0f ms)\n", n, desde, medido, esperado, cuadro * 1000
  }')
[[ $informe != FAIL* ]] || falla "${informe#FAIL }"

"$cerrar" "$ventana" || falla "could not ask the window to close"
esperar 10 bash -c "! kill -0 $pid 2>/dev/null" || falla "the program did not end after its window closed"
wait "$pid"
estado=$?
((estado == 0)) || falla "the program ended with status $estado"
echo "ramp with real input: Velocidad5=50 typed in the channels window; slider 5 to its end: $informe"
