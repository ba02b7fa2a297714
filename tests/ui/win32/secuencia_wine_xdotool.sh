#!/usr/bin/env bash
# The sequence window of the Windows panel under Wine, with real X input (pointer clicks, keys to
# the focused window), against ktz-servo28-sim over COM1 at 9600 baud. Ctrl+E opens it; three
# steps are built by clicking slider arrows and "Añadir"; the second step's duration is typed into
# its cell (a double click, the number, Enter); "Guardar..." writes the file through the system's
# chooser; the window is closed and opened again, "Abrir..." reads the file back and the first row
# is clicked; "Reproducir" plays it: the board receives "T" messages that reach each step's exact
# pose when the timeline does, every one between the poses of its step. Played again, "Detener"
# clicked within the second step: no "T" arrives later than one message period after the click.
# Prints one line "win32-wine-e2e: ..." when it passes.
# Usage: secuencia_wine_xdotool.sh PANEL.exe SIM [CAPTURE.png]
set -uo pipefail
exe=$1
sim=$2
captura=${3:-}
source "$(dirname "$0")/../../apoyo/wine_x11.sh"

traza=$tmp/sim.out
falla() {
  echo "FAIL: $*"
  rastro 8
  if [[ -n ${KTZ_CONSERVAR:-} ]]; then
    local w
    for w in ${principal:-} ${secuencia:-}; do
      xdotool getwindowgeometry "$w"
      "$raiz/scripts/captura_x11.py" "$w" "$tmp/ventana-$w.png" >/dev/null
    done
  fi
  exit 1
}

# Every line the board traces, stamped with the machine's monotonic clock as it arrives: "12.3456
# rs232 T 1 2 ...". The board writes each line as it takes the message.
ahora() { python3 -c 'import time; print(f"{time.monotonic():.4f}")'; }
lineas() { tr -d '\r' <"$traza"; }
al_menos() { (($(lineas | grep -c " rs232 $1") >= $2)); }
titulo_es() { xdotool search --onlyvisible --name "^$1\$" >/dev/null; }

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
printf '[Settings]\r\nModo=0\r\nPuerto=1\r\nBaudios=9600\r\n' >"$tmp/Conf.ini"
archivo=$tmp/paseo.json
archivo_wine="Z:${archivo//\//\\}"

"$raiz/scripts/wine-x11.sh" "$tmp/ktz-servo28.exe" >"$tmp/panel.out" 2>"$tmp/panel.err" &
pid=$!
principal=$(ventana "$TITULO_PANEL" 60)
[[ -n $principal ]] || falla "the panel's window did not appear"
esperar 30 al_menos P 28 || falla "the first refresh did not read 28 positions"

# The main window dragged by its caption bar to the screen's top left corner, as a user makes room
# beside it.
eval "$(xdotool getwindowgeometry --shell "$principal")"
xdotool mousemove $((X + 200)) $((Y + 10)) mousedown 1
for paso in 1 2 3 4 5 6; do
  xdotool mousemove $((X + 200 - X * paso / 6)) $((Y + 10 - Y * paso / 6))
  sleep 0.1
done
xdotool mouseup 1
sleep 0.5
# Its client area inside Wine's own frame: 662 x 514 at 96 dots per inch.
eval "$(xdotool getwindowgeometry --shell "$principal")"
bx=$(((WIDTH - 662) / 2))
by=$((HEIGHT - 514 - bx))
mx=$((X + bx))
my=$((Y + by))
cierre_x=$((X + WIDTH - bx - 9))
cierre_y=$((Y + by / 2 + 1))
en() { clic $((mx + $1)) $((my + $2)); }
# Slider c of the first row: 33 x 129 at (8 + 44 c, 24), its lower arrow the last 16 pixels.
abajo() { en $((8 + 44 * $1 + 16)) 145; }
arriba() { en $((8 + 44 * $1 + 16)) 32; }

# Ctrl+E on the window's background opens the sequence window once the start is over: the key is
# pressed again until the window comes.
abrir_secuencia() {
  local intento
  for intento in 1 2 3 4 5; do
    en 440 250
    teclas ctrl+e
    secuencia=$(ventana 'Secuencia.*' 3)
    [[ -n $secuencia ]] && break
  done
  [[ -n $secuencia ]] || return 1
  # Its client area, 598 x 382, inside the frame Wine draws for a tool window: 3 pixels at the
  # sides, a caption bar of 19 above.
  eval "$(xdotool getwindowgeometry --shell "$secuencia")"
  sx=$((X + (WIDTH - 598) / 2))
  sy=$((Y + 19))
}
dentro() { clic $((sx + $1)) $((sy + $2)); }
# The buttons: 92 x 28, 98 apart, from (8, 318) and (8, 352).
boton() { dentro $((8 + 98 * $1 + 46)) $((318 + 34 * $2 + 14)); }
# The list at (8, 8) inside its border: a header of 17 pixels, then rows of 13; the columns are
# 130, 80 and 80 wide.
fila_y() { echo $((8 + 1 + 17 + 13 * $1 + 6)); }

abrir_secuencia || falla "Ctrl+E opened no sequence window"

# Three steps: channel 1 three down; channel 5 two up and channel 2 one down; channel 5 four down.
for _ in 1 2 3; do abajo 0; done
boton 0 0
arriba 4
arriba 4
abajo 1
boton 0 0
for _ in 1 2 3 4; do abajo 4; done
boton 0 0
sleep 0.5
# The second step's duration: a double click on its cell, the number over the text, Enter.
xdotool mousemove $((sx + 8 + 1 + 130 + 40)) $((sy + $(fila_y 1))) click --repeat 2 --delay 80 1
sleep 0.5
escribir 0.5
teclas Return
sleep 0.3

# "Guardar..." (row 2, place 4): the chooser takes the whole path.
boton 4 1
dialogo=$(ventana 'Guardar secuencia' 20)
[[ -n $dialogo ]] || falla "Guardar... opened no chooser"
sleep 0.5
escribir "$archivo_wine"
teclas Return
esperar 10 test -s "$archivo" || falla "no file was saved"
esperar 5 titulo_es 'Secuencia - paseo\.json' || falla "the caption does not name the file"
python3 - "$archivo" <<'EOF' || falla "the file is not the three steps built"
import json, sys
pasos = json.load(open(sys.argv[1], encoding="utf-8"))["pasos"]
assert [p["nombre"] for p in pasos] == ["Paso 1", "Paso 2", "Paso 3"], pasos
assert [p["duracion"] for p in pasos] == [1, 0.5, 1], pasos
# Channel 1 three down from the board's 128; channel 5 two up, channel 2 one down; channel 5 four
# down.
assert pasos[0]["posiciones"][0] == 131 and pasos[1]["posiciones"][4] == 126, pasos
assert pasos[1]["posiciones"][1] == 129 and pasos[2]["posiciones"][4] == 130, pasos
EOF

# Closed by its close box (the right end of its caption bar) and opened again, empty.
eval "$(xdotool getwindowgeometry --shell "$secuencia")"
xdotool mousemove $((X + WIDTH - 12)) $((Y + 11)) click 1
sin_ventana 'Secuencia.*' || falla "the close box did not close the sequence window"
abrir_secuencia || falla "Ctrl+E did not open the sequence window again"
titulo_es 'Secuencia' || falla "the window opened again is not empty"

# "Abrir..." (row 2, place 3).
boton 3 1
dialogo=$(ventana 'Abrir secuencia' 20)
[[ -n $dialogo ]] || falla "Abrir... opened no chooser"
sleep 0.5
escribir "$archivo_wine"
teclas Return
esperar 10 titulo_es 'Secuencia - paseo\.json' || falla "the file was not opened"

# The first row selected: its pose in one "T". Then "Reproducir" (row 2, place 0).
antes=$(lineas | grep -c ' rs232 T ')
dentro 60 "$(fila_y 0)"
esperar 5 al_menos T $((antes + 1)) || falla "selecting the first row sent no T"
sleep 0.5
desde=$(wc -l <"$traza")
clic_en=$(ahora)
boton 0 1
sleep 3.5
tail -n +$((desde + 1)) "$traza" | tr -d '\r' >"$tmp/reproduccion"
python3 - "$archivo" "$tmp/reproduccion" "$clic_en" <<'EOF' >"$tmp/informe" 2>&1 ||
import json, sys
archivo, trazado, clic = sys.argv[1], sys.argv[2], float(sys.argv[3])
pasos = json.load(open(archivo, encoding="utf-8"))["pasos"]
poses = [p["posiciones"] for p in pasos]
duraciones = [float(p["duracion"]) for p in pasos]
ts = []
for linea in open(trazado):
    campos = linea.split()
    if len(campos) == 31 and campos[1] == "rs232" and campos[2] == "T":
        ts.append((float(campos[0]), [int(v) for v in campos[3:]]))
assert ts, "no T after Reproducir"
inicio = ts[0][0]
assert inicio - clic < 0.5, f"the first T came {inicio - clic:.3f} s after the click"
# The timeline: step n runs from limites[n] to limites[n + 1] seconds after the start, from the
# pose before it (the first from where the sliders stood: its own) to its own.
limites = [0.0]
for d in duraciones:
    limites.append(limites[-1] + d)
desviaciones = []
for n, objetivo in enumerate(poses):
    cerca = [t - inicio - limites[n + 1] for t, v in ts
             if v == objetivo and abs(t - inicio - limites[n + 1]) < 0.25]
    assert cerca, f"step {n + 1}'s pose did not arrive about {limites[n + 1]:.2f} s in"
    desviaciones.append(min(cerca, key=abs))
for t, v in ts:
    r = t - inicio
    tramos = [n for n in range(len(poses)) if limites[n] - 0.1 <= r <= limites[n + 1] + 0.1]
    assert tramos, f"a T {r:.2f} s in, past the timeline"
    def entre(n):
        a, b = poses[max(n - 1, 0)], poses[n]
        return all(min(x, y) <= z <= max(x, y) for x, y, z in zip(a, b, v))
    assert any(entre(n) for n in tramos), f"a T {r:.2f} s in strays: {v}"
assert ts[-1][1] == poses[-1], f"the last T is not the last step's pose: {ts[-1][1]}"
peor = max(abs(d) for d in desviaciones)
assert peor < 0.1, f"a step's pose arrived {peor:.3f} s off its time: {desviaciones}"
periodos = sorted(b[0] - a[0] for a, b in zip(ts, ts[1:]))
print(f"the first T {(inicio - clic) * 1000:.0f} ms after the click, "
      f"{len(ts)} T over {ts[-1][0] - inicio:.2f} s, each step's pose within "
      f"{peor * 1000:.0f} ms of its time, median period {periodos[len(periodos) // 2] * 1000:.1f} ms")
EOF
  falla "the playback: $(cat "$tmp/informe")"
reproduccion=$(cat "$tmp/informe")

# Played again from the first row; "Detener" (row 2, place 2) within the second step.
dentro 60 "$(fila_y 1)"
dentro 60 "$(fila_y 0)"
sleep 0.5
desde=$(wc -l <"$traza")
boton 0 1
sleep 1.3
detenida_en=$(ahora)
boton 2 1
sleep 1.5
tail -n +$((desde + 1)) "$traza" | tr -d '\r' >"$tmp/detenida"
python3 - "$tmp/detenida" "$detenida_en" "$archivo" <<'EOF' >"$tmp/informe" 2>&1 ||
import json, sys
ts = [float(l.split()[0]) for l in open(sys.argv[1]) if " rs232 T " in l]
clic = float(sys.argv[2])
total = sum(float(p["duracion"]) for p in json.load(open(sys.argv[3], encoding="utf-8"))["pasos"])
assert len(ts) > 10, f"only {len(ts)} T before the stop"
assert ts[-1] - ts[0] < total - 0.3, "the playback ran to its end: Detener did not stop it"
periodo = sorted(b - a for a, b in zip(ts, ts[1:]))[len(ts) // 2 - 1]
tarde = ts[-1] - clic
# The click itself takes a while to reach the window through X and Wine: up to 100 ms is allowed
# for it on a busy machine; the playback may add one message already on its way.
assert tarde <= periodo + 0.1, (
    f"the last T came {tarde * 1000:.0f} ms after Detener (period {periodo * 1000:.1f} ms)")
print(f"Detener clicked {clic - ts[0]:.2f} s in: the last T {tarde * 1000:.0f} ms after it, "
      f"one period being {periodo * 1000:.1f} ms")
EOF
  falla "$(cat "$tmp/informe")"
detenida=$(cat "$tmp/informe")

if [[ -n $captura ]]; then
  xdotool mousemove 5 5
  sleep 0.5
  "$raiz/scripts/captura_x11.py" "$secuencia" "$captura" >/dev/null || falla "no screenshot"
fi

# The main window's close box: the sequence is saved, nothing is asked; both windows go.
xdotool mousemove $cierre_x $cierre_y click 1
esperar 15 bash -c "! kill -0 $pid 2>/dev/null" || falla "the program did not end after its close box"
wait "$pid"
estado=$?
pid=
((estado == 0)) || falla "the program ended with status $estado"
echo "win32-wine-e2e: sequence over rs232 at 9600: three steps built with slider arrows and" \
  "Añadir, a duration typed in place, saved, closed, reopened, opened; $reproduccion; $detenida;" \
  "close box, exit 0"
