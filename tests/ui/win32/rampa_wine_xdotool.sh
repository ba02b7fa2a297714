#!/usr/bin/env bash
# The Windows panel under Wine ramping a channel limited to 50 units a second, with real X input,
# against ktz-servo28-sim over COM1 at 9600 baud with every channel at 1: Conf.ini says
# Velocidad5=50 (section Canales); slider 5's thumb is dragged by the pointer from its top end to
# its bottom end. The board hears a ramp: one "S" a frame, never more than a frame at 50 units a
# second (+1 of rounding) past the one before nor ahead of a ramp at 50 a second, never back, the
# last one 255, and the ramp as long as its distance at 50 a second (within one frame). Prints one
# line "win32-wine-e2e: ..." when it passes.
# Usage: rampa_wine_xdotool.sh PANEL.exe SIM
set -uo pipefail
exe=$1
sim=$2
source "$(dirname "$0")/../../apoyo/wine_x11.sh"

traza=$tmp/sim.out
falla() {
  echo "FAIL: $*"
  echo "--- what the board received for channel 5, last lines:"
  tr -d '\r' <"$traza" | grep -E ' rs232 [ST] 4 ' | tail -n 20
  rastro 4
  exit 1
}
lineas() { tr -d '\r' <"$traza"; }

# Every line the board traces, stamped with the machine's monotonic clock as it arrives: "12.3456
# rs232 S 4 17". The board writes each line as it takes the message.
cp "$exe" "$tmp/ktz-servo28.exe"
"$sim" --serial --trace --start=1 2>"$tmp/sim.err" |
  python3 -u -c '
import sys, time
for linea in sys.stdin:
    print(f"{time.monotonic():.4f} {linea}", end="", flush=True)' >"$traza" &
simpid=$(jobs -p | tail -n 1)
esperar 10 test -s "$traza" || { echo "FAIL: the virtual board did not start"; exit 1; }
pty=$(head -n 1 "$traza" | awk '{print $2}')
"$raiz/scripts/wine-com.sh" 1 "$pty" || { echo "FAIL: no COM1"; exit 1; }
printf '[Settings]\r\nModo=0\r\nPuerto=1\r\nBaudios=9600\r\n[Canales]\r\nVelocidad5=50\r\n' \
  >"$tmp/Conf.ini"

"$raiz/scripts/wine-x11.sh" "$tmp/ktz-servo28.exe" >"$tmp/panel.out" 2>"$tmp/panel.err" &
pid=$!
principal=$(ventana "$TITULO_PANEL" 60)
[[ -n $principal ]] || falla "the panel's window did not appear"
refresco_hecho() { (($(lineas | grep -c ' rs232 P ') >= 28)); }
esperar 30 refresco_hecho || falla "the first refresh did not read 28 positions"
sleep 1

# The client area inside Wine's own frame (no window manager), 662 x 514 at 96 dots per inch.
eval "$(xdotool getwindowgeometry --shell "$principal")"
bx=$(((WIDTH - 662) / 2))
by=$((HEIGHT - 514 - bx))
mx=$((X + bx))
my=$((Y + by))

# Slider 5 (index 4): 33 x 129 at (184, 24), arrows of 16 pixels at its ends; at 1 its thumb
# stands right below the upper arrow. The pointer takes it there and drags it past the lower
# arrow's top in a few moves, as a hand does.
antes=$(lineas | wc -l)
x=$((mx + 184 + 16))
xdotool mousemove "$x" $((my + 24 + 16 + 5)) mousedown 1
for paso in 1 2 3 4 5 6 7 8; do
  sleep 0.05
  xdotool mousemove "$x" $((my + 24 + 16 + 5 + (129 - 16 - 16 - 5 + 4) * paso / 8))
done
sleep 0.1
xdotool mouseup 1
rampa_hecha() { lineas | tail -n +"$((antes + 1))" | grep -q ' rs232 S 4 255$'; }
esperar 15 rampa_hecha || falla "slider 5 never reached 255"
sleep 0.5

informe=$(lineas | tail -n +"$((antes + 1))" | awk -v desde=1 '
  BEGIN { n = 0 }
  $2 == "rs232" && $3 == "S" && $4 == 4 {
    t[n] = $1; p[n] = $5; n++
  }
  $2 == "rs232" && $3 == "S" && $4 != 4 { otro = $4 }
  END {
    if (otro != "") { print "FAIL channel " otro + 1 " moved too"; exit }
    if (n < 3) { print "FAIL too few messages: " n; exit }
    for (i = 1; i < n; i++) { d[i - 1] = t[i] - t[i - 1] }
    # The frame: the median time between two messages.
    m = n - 1
    for (i = 0; i < m; i++) for (j = i + 1; j < m; j++) if (d[j] < d[i]) { x = d[i]; d[i] = d[j]; d[j] = x }
    cuadro = d[int(m / 2)]
    # Each message at most a frame of 50 a second past the one before, however late that one came
    # (the trace is stamped as it is read, and a busy machine delays a line now and then), and
    # never ahead of a ramp at 50 a second from where the servo stood: a jump shows in both.
    anterior = desde
    for (i = 0; i < n; i++) {
      lapso = i > 0 ? t[i] - t[i - 1] : 0
      if (p[i] - anterior > 50 * (lapso + cuadro) + 1) { print "FAIL step " anterior " -> " p[i] " in " lapso " s"; exit }
      if (p[i] - desde > 50 * (t[i] - t[0] + cuadro + 0.015) + 1) { print "FAIL at " p[i] " ahead of 50 a second, " t[i] - t[0] " s in"; exit }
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
# Nothing after the last one: the ramp ended at its target.
sleep 0.3
[[ $(lineas | tail -n +"$((antes + 1))" | grep ' rs232 S 4 ' | tail -n 1) == *' 255' ]] ||
  falla "channel 5 moved on after reaching 255"

# The main window's close box: nothing is asked, the program ends.
xdotool mousemove $((X + WIDTH - bx - 9)) $((Y + by / 2 + 1)) click 1
esperar 15 bash -c "! kill -0 $pid 2>/dev/null" || falla "the program did not end after its close box"
wait "$pid"
estado=$?
pid=
((estado == 0)) || falla "the program ended with status $estado"
echo "win32-wine-e2e: ramp with real input, Velocidad5=50, slider 5 dragged end to end: $informe;" \
  "close box, exit 0"
