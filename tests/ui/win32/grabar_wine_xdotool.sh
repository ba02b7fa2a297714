#!/usr/bin/env bash
# A take in the Windows panel under Wine, with real X input, against ktz-servo28-sim over COM1 at
# 9600 baud, channel 5 limited to 100 units a second. Ctrl+E opens the sequence window; "Añadir"
# keeps where the servos stand; Ctrl+G starts recording (the caption says so); slider 5's lower
# arrow clicked again and again moves it, paced; "Detener" ends the take. The first row clicked
# takes the servos back and "Reproducir" plays it: after the first step's second the board hears
# channel 5 move as it did while recording, each "T" within a unit of the positions recorded
# within a line period of the same moment, to where the take ended, in as long as the move took
# (within 0.1 s, for a machine under load: the virtual-clock tests hold the timing to the frame).
# Prints one line "win32-wine-e2e: ..." when it passes.
# Usage: grabar_wine_xdotool.sh PANEL.exe SIM
set -uo pipefail
exe=$1
sim=$2
source "$(dirname "$0")/../../apoyo/wine_x11.sh"

traza=$tmp/sim.out
falla() {
  echo "FAIL: $*"
  rastro 8
  exit 1
}
lineas() { tr -d '\r' <"$traza"; }
al_menos() { (($(lineas | grep -c " rs232 $1") >= $2)); }

cp "$exe" "$tmp/ktz-servo28.exe"
"$sim" --serial --trace 2>"$tmp/sim.err" |
  python3 -u -c '
import sys, time
for linea in sys.stdin:
    print(f"{time.monotonic():.4f} {linea}", end="", flush=True)' >"$traza" &
simpid=$(jobs -p | tail -n 1)
esperar 10 test -s "$traza" || { echo "FAIL: the virtual board did not start"; exit 1; }
pty=$(head -n 1 "$traza" | awk '{print $2}')
"$raiz/scripts/wine-com.sh" 1 "$pty" || { echo "FAIL: no COM1"; exit 1; }
printf '[Settings]\r\nModo=0\r\nPuerto=1\r\nBaudios=9600\r\n[Canales]\r\nVelocidad5=100\r\n' \
  >"$tmp/Conf.ini"

"$raiz/scripts/wine-x11.sh" "$tmp/ktz-servo28.exe" >"$tmp/panel.out" 2>"$tmp/panel.err" &
pid=$!
principal=$(ventana "$TITULO_PANEL" 60)
[[ -n $principal ]] || falla "the panel's window did not appear"
esperar 30 al_menos P 28 || falla "the first refresh did not read 28 positions"

# Its client area inside Wine's own frame: 662 x 514 at 96 dots per inch.
eval "$(xdotool getwindowgeometry --shell "$principal")"
bx=$(((WIDTH - 662) / 2))
by=$((HEIGHT - 514 - bx))
mx=$((X + bx))
my=$((Y + by))
en() { clic $((mx + $1)) $((my + $2)); }

# Ctrl+E on the window's background, again until the window comes (the start may still run).
secuencia=
for intento in 1 2 3 4 5; do
  en 440 250
  teclas ctrl+e
  secuencia=$(ventana 'Secuencia.*' 3)
  [[ -n $secuencia ]] && break
done
[[ -n $secuencia ]] || falla "Ctrl+E opened no sequence window"
# Its client area, 598 x 382, inside the frame Wine draws for a tool window.
eval "$(xdotool getwindowgeometry --shell "$secuencia")"
sx=$((X + (WIDTH - 598) / 2))
sy=$((Y + 19))
dentro() { clic $((sx + $1)) $((sy + $2)); }
boton() { dentro $((8 + 98 * $1 + 46)) $((318 + 34 * $2 + 14)); }

boton 0 0  # Añadir
sleep 0.5
teclas ctrl+g
[[ -n $(ventana 'Secuencia.*grabando' 5) ]] || falla "Ctrl+G did not start a take"

# Slider 5's lower arrow clicked 40 times in two seconds, each step paced.
antes=$(lineas | wc -l)
xdotool mousemove $((mx + 8 + 44 * 4 + 16)) $((my + 145)) click --repeat 40 --delay 50 1
quieto() {
  local n
  n=$(lineas | wc -l)
  sleep 0.5
  ((n == $(lineas | wc -l)))
}
esperar 10 quieto || falla "channel 5 never stopped moving"
grabado=$(lineas | wc -l)
boton 2 1  # Detener
sin_ventana 'Secuencia.*grabando' 10 || falla "Detener did not end the take"
sleep 0.5

# The first row: the list at (8, 8), a header of 17 pixels, rows of 13.
dentro 60 $((8 + 1 + 17 + 6))
esperar 10 quieto || falla "the first row's preview never ended"
reproducir=$(lineas | wc -l)
boton 0 1  # Reproducir
esperar 30 quieto || falla "the playback never ended"

informe=$(lineas | awk -v antes="$antes" -v grabado="$grabado" -v reproducir="$reproducir" '
  BEGIN { nr = 0; np = 0 }
  NR > antes && NR <= grabado && $2 == "rs232" && $3 == "S" && $4 == 4 { tr[nr] = $1; pr[nr] = $5; nr++ }
  NR > reproducir && $2 == "rs232" && $3 == "T" { tp[np] = $1; pp[np] = $8; np++ }
  END {
    if (nr < 10) { print "FAIL only " nr " positions of channel 5 were sent while recording"; exit }
    base = pr[0]; meta = pr[nr - 1]
    sube = meta > base ? 1 : -1
    for (i = 0; i < nr; i++) { if (!a && sube * (pr[i] - base) >= 5) { a = 1; r0 = tr[i] } if (pr[i] == meta && !b) { b = 1; r1 = tr[i] } }
    for (i = 0; i < np; i++) { if (!c && sube * (pp[i] - base) >= 5) { c = 1; p0 = tp[i] } if (c && pp[i] == meta && !d) { d = 1; p1 = tp[i] } }
    if (!c || !d) { print "FAIL the replay never made the move (" np " messages)"; exit }
    peor = 0; margen = 0.1
    for (i = 0; i < np; i++) {
      t = tp[i] - p0 + r0
      if (t < tr[0] || tp[i] > p1) continue
      bajo = 999; alto = -1; v = pr[0]
      for (j = 0; j < nr; j++) {
        if (tr[j] <= t - margen) v = pr[j]
        if (tr[j] > t - margen && tr[j] <= t + margen) { if (pr[j] < bajo) bajo = pr[j]; if (pr[j] > alto) alto = pr[j] }
      }
      if (v < bajo) bajo = v; if (v > alto) alto = v
      dif = pp[i] < bajo ? bajo - pp[i] : (pp[i] > alto ? pp[i] - alto : 0)
      if (dif > peor) { peor = dif; donde = sprintf("%d replayed %.3f s into the move, %d..%d recorded", pp[i], tp[i] - p0, bajo, alto) }
    }
    if (peor > 1) { printf "FAIL a replayed position %d units off the recorded ones: %s\n", peor, donde; exit }
    dur = (p1 - p0) - (r1 - r0); if (dur < 0) dur = -dur
    if (dur > 0.1) { printf "FAIL the move took %.3f s replayed, %.3f s recorded\n", p1 - p0, r1 - r0; exit }
    printf "%d to %d recorded in %.3f s (%d messages), replayed in %.3f s (%d messages), largest difference %d unit(s)\n", base, meta, r1 - r0, nr, p1 - p0, np, peor
  }')
[[ $informe != FAIL* ]] || falla "${informe#FAIL }"
echo "win32-wine-e2e: take over rs232 at 9600: Ctrl+G, slider 5's arrow clicked 40 times, Detener, replayed: $informe"
