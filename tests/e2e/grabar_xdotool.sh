#!/usr/bin/env bash
# A take with real X input: Ctrl+E opens the sequence window, "Añadir" keeps where the servos
# stand, Ctrl+G starts recording (the title says so); a click on slider 5's down arrow gives it the
# keyboard and End sends it to 255, paced at its 100 units a second; a click on "Detener" ends the
# take. The first row clicked takes the servos back, "Reproducir" plays it: after the first step's
# second the virtual controller hears channel 5 climb as it did while recording, each "T" within a
# unit of the positions recorded within a line period of the same moment of the climb, to 255, in
# as long as the climb took (within 0.1 s, for a machine under load: the virtual-clock tests hold
# the timing to the frame). The first row is selected with Home once a click has given the list
# the keyboard: the take's rows may have scrolled it.
# Usage: grabar_xdotool.sh PANEL   (run under xvfb-run)
set -uo pipefail
panel=$1
source "$(dirname "$0")/../apoyo/xdotool.sh"

tmp=$(mktemp -d)
pid=
# The panel is waited for: an X server torn down under a live client leaves the next test's
# display half gone.
trap '[[ -n $pid ]] && { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }; [[ -n ${KTZ_GUARDAR_TRAZA:-} ]] && cp "$traza" "$KTZ_GUARDAR_TRAZA"; rm -rf "$tmp"' EXIT
export XDG_CACHE_HOME=$tmp/cache XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CACHE_HOME/ktz-servo28/demo" && chmod 700 "$XDG_RUNTIME_DIR"
printf '[Canales]\nVelocidad5=100\n' >"$XDG_CACHE_HOME/ktz-servo28/demo/Conf.ini"
traza=$tmp/traza.txt

falla() {
  echo "FAIL: $*"
  echo "--- the last messages for channel 5:"
  grep -E ' rs232 (S 4 |T )' "$traza" | tail -n 12
  exit 1
}

sellar() { while IFS= read -r linea; do echo "$EPOCHREALTIME $linea"; done; }
"$panel" --demo --trace > >(sellar >"$traza") 2>"$tmp/errores.txt" &
pid=$!
ventana=$(ventana "$TITULO_PANEL.*")
[[ -n $ventana ]] || falla "the panel's window did not appear"
refresco_hecho() { (($(grep -c ' rs232 P ' "$traza") >= 28)); }
esperar 20 refresco_hecho || falla "the first refresh did not read 28 positions"
eval "$(xdotool getwindowgeometry --shell "$ventana")"
XP=$X YP=$Y

clic $((XP + 548)) $((YP + 138))
sleep 0.3
teclas ctrl+e
secuencia=$(ventana 'Secuencia')
[[ -n $secuencia ]] || falla "Ctrl+E opened no sequence window"
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$secuencia")"
XS=$X YS=$Y
# The layout's buttons: 92 x 28 pixels, 98 apart, the first row at y 318, the second at 352.
boton() { clic $((XS + 8 + 98 * $1 + 46)) $((YS + 318 + 34 * $2 + 14)); }
boton 0 0  # Añadir
sleep 0.3
teclas ctrl+g
[[ -n $(ventana 'Secuencia.* — grabando' 5) ]] || falla "Ctrl+G did not start a take"

# Slider 5 (index 4): 33 x 129 pixels at (184, 24) in the main window; its down arrow at the bottom.
xdotool mousemove $((XP + 184 + 16)) $((YP + 24 + 129 - 5)) click 1
sleep 0.5
antes=$(wc -l <"$traza")
teclas End
arriba() { tail -n +"$((antes + 1))" "$traza" | grep -q ' rs232 S 4 255$'; }
esperar 15 arriba || falla "slider 5 never reached 255"
sleep 0.5
grabado=$(wc -l <"$traza")
boton 2 1  # Detener
sin_ventana 'Secuencia.* — grabando' 5 || falla "Detener did not end the take"
sleep 0.3

# The first row ("Paso 1": where the servos stood) takes them back; then "Reproducir".
clic $((XS + 60)) $((YS + 8 + 24 + 9))
sleep 0.3
teclas Home
sleep 0.5
# Channel 5 goes back at its 100 units a second, not at once: play once the line is quiet, as a
# playback starts from where the servo stands.
quieta() {
  local n
  n=$(wc -l <"$traza")
  sleep 0.4
  (($(wc -l <"$traza") == n))
}
esperar 10 quieta || falla "channel 5 never came back to the first row"
reproducir=$(wc -l <"$traza")
boton 0 1  # Reproducir
fin() { tail -n +"$((reproducir + 1))" "$traza" | awk '$3 == "T" && $8 == 255 { f = 1 } END { exit !f }'; }
esperar 20 fin || falla "the playback never took channel 5 to 255"
sleep 0.3

informe=$(awk -v antes="$antes" -v grabado="$grabado" -v reproducir="$reproducir" '
  BEGIN { nr = 0; np = 0 }
  NR > antes && NR <= grabado && $2 == "rs232" && $3 == "S" && $4 == 4 { tr[nr] = $1; pr[nr] = $5; nr++ }
  NR > reproducir && $2 == "rs232" && $3 == "T" { tp[np] = $1; pp[np] = $8; np++ }
  END {
    if (nr < 10) { print "FAIL only " nr " positions of channel 5 were sent while recording"; exit }
    base = pr[0] - 1
    # Where the recording and the replay first pass base + 10, and reach 255.
    for (i = 0; i < nr; i++) { if (!a && pr[i] >= base + 10) { a = 1; r0 = tr[i] } if (pr[i] == 255 && !b) { b = 1; r1 = tr[i] } }
    for (i = 0; i < np; i++) { if (!c && pp[i] >= base + 10) { c = 1; p0 = tp[i] } if (pp[i] == 255 && !d) { d = 1; p1 = tp[i] } }
    if (!c || !d) { print "FAIL the replay never climbed"; exit }
    # Each replayed position against the recorded ones within a line period (30 ms at 9600 baud)
    # and more for the timestamps of a loaded machine: within a unit of their range.
    peor = 0; margen = 0.1
    for (i = 0; i < np; i++) {
      t = tp[i] - p0 + r0
      if (t < tr[0] || pp[i] == 255 && tp[i] > p1) continue
      bajo = 999; alto = -1; v = pr[0]
      for (j = 0; j < nr; j++) {
        if (tr[j] <= t - margen) v = pr[j]
        if (tr[j] > t - margen && tr[j] <= t + margen) { if (pr[j] < bajo) bajo = pr[j]; if (pr[j] > alto) alto = pr[j] }
      }
      if (v < bajo) bajo = v; if (v > alto) alto = v
      dif = pp[i] < bajo ? bajo - pp[i] : (pp[i] > alto ? pp[i] - alto : 0)
      if (dif > peor) { peor = dif; donde = sprintf("%d replayed %.3f s into the climb, %d..%d recorded", pp[i], tp[i] - p0, bajo, alto) }
    }
    if (peor > 1) { printf "FAIL a replayed position %d units off the recorded one: %s\n", peor, donde; exit }
    dur = (p1 - p0) - (r1 - r0); if (dur < 0) dur = -dur
    if (dur > 0.1) { printf "FAIL the climb took %.3f s replayed, %.3f s recorded\n", p1 - p0, r1 - r0; exit }
    printf "recorded climb %.3f s (%d messages), replayed %.3f s (%d messages), largest difference %d units\n", r1 - r0, nr, p1 - p0, np, peor
  }' "$traza")
[[ $informe != FAIL* ]] || falla "${informe#FAIL }"
echo "take with real input: Ctrl+G, slider 5 to its end at 100 units a second, Detener, replayed: $informe"
