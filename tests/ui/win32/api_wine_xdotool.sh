#!/usr/bin/env bash
# The Windows panel's local API under Wine, as a script writer meets it: ktz-servo28.exe on an X
# display talks to ktz-servo28-sim over COM1 and serves its named pipe (KTZ_SERVO28_API names a
# pipe of this test's own); ktz-servo28-cli.exe, run in the same Wine prefix, goes through it.
#   - the tool's "set 5=200" sends one "S" (channel 4, 200) and nothing else; slider 5 stands at
#     200: a real click on its lower arrow then sends 201; the tool's "get 5 6" answers what the
#     window shows
#   - a client sending garbage is answered and kept; a 10 MB line is refused and its client
#     closed; a client that asks and never reads is there meanwhile: the window still answers a
#     real click at once and the tool is served
#   - a second panel on the same pipe runs on without the API and shows no box; a panel whose
#     pipe name another user holds shows one warning box once its window is up, and runs on
#   - the close box ends the first panel with status 0
# Prints one line "win32-wine-e2e: ..." when it passes.
# Usage: api_wine_xdotool.sh PANEL.exe CLI.exe INTRUSO.exe SIM
set -uo pipefail
exe=$1
cli=$2
intruso=$3
sim=$4
source "$(dirname "$0")/../../apoyo/wine_x11.sh"

tmp=$(mktemp -d)
pids=()
simpid=
terminar() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  [[ -n $simpid ]] && kill "$simpid" 2>/dev/null && "$raiz/scripts/wine-com.sh" 1
  wait 2>/dev/null
  # Wine's processes of the prefix stay tied to this display: they go with it.
  WINEPREFIX=$KTZ_WINEPREFIX wineserver -k 2>/dev/null
  if [[ -n ${KTZ_CONSERVAR:-} ]]; then echo "kept $tmp"; else rm -rf "$tmp"; fi
}
trap terminar EXIT

traza=$tmp/sim.out
falla() {
  echo "FAIL: $*"
  echo "--- what the board received, last lines:"
  tail -n 8 "$traza" 2>/dev/null
  for f in "$tmp"/*.err; do
    echo "--- $(basename "$f"):"
    tail -n 8 "$f"
  done
  exit 1
}

lineas() { tr -d '\r' <"$traza"; }
cuantas() { lineas | grep -c "^rs232 $1 "; }
al_menos() { (($(cuantas "$1") >= $2)); }
ahora_ms() { date +%s%3N; }
# The Windows programs print CRLF line ends.
sin_cr() { tr -d '\r'; }
herramienta() { "$raiz/scripts/wine-x11.sh" "$tmp/ktz-servo28-cli.exe" "$@"; }

export KTZ_SERVO28_API=ktz-prueba-api-$$
cp "$exe" "$tmp/ktz-servo28.exe"
cp "$cli" "$tmp/ktz-servo28-cli.exe"
"$sim" --serial --trace >"$traza" 2>"$tmp/sim.err" &
simpid=$!
esperar 10 test -s "$traza" || { echo "FAIL: the virtual board did not start"; exit 1; }
pty=$(head -n 1 "$traza")
"$raiz/scripts/wine-com.sh" 1 "$pty" || { echo "FAIL: could not map COM1"; exit 1; }
printf '[Settings]\r\nModo=0\r\nPuerto=1\r\nBaudios=9600\r\n' >"$tmp/Conf.ini"

"$raiz/scripts/wine-x11.sh" "$tmp/ktz-servo28.exe" >"$tmp/panel.out" 2>"$tmp/panel.err" &
pid=$!
pids+=("$pid")
ventana=$(ventana "$TITULO_PANEL" 60)
[[ -n $ventana ]] || falla "the panel's window did not appear"
esperar 30 al_menos P 28 || falla "the first refresh did not read 28 positions"
antes=$(lineas | wc -l)

# The client area inside Wine's own frame (no window manager), 662 x 514 at 96 dots per inch;
# slider 5's lower arrow at (200, 145) moves it one down.
eval "$(xdotool getwindowgeometry --shell "$ventana")"
bx=$(((WIDTH - 662) / 2))
by=$((HEIGHT - 514 - bx))
flecha5() { clic $((X + bx + 200)) $((Y + by + 145)); }

# --- The tool's set and get go through the panel.
herramienta set 5=200 >"$tmp/set.out" 2>"$tmp/set.err" || falla "set 5=200 ended with $?"
grep -q 'a través del panel' "$tmp/set.err" || falla "the tool did not say it went through the panel"
esperar 10 al_menos S 1 || falla "set 5=200 sent no S"
sleep 0.3
nuevas=$(lineas | tail -n +$((antes + 1)))
[[ $nuevas == "rs232 S 4 200" ]] || falla "set 5=200 sent: $(echo "$nuevas" | tr '\n' ';')"

flecha5
esperar 10 al_menos S 2 || falla "the arrow click after set sent no position"
[[ $(lineas | grep '^rs232 S ' | tail -n 1) == "rs232 S 4 201" ]] ||
  falla "slider 5 was not at 200 after set: the arrow sent $(lineas | grep '^rs232 S ' | tail -n 1)"

leido=$(herramienta get 5 6 2>"$tmp/get.err" | sin_cr) || falla "get ended with $?"
[[ $leido == $'5 201\n6 128' ]] || falla "get 5 6 answered: $(echo "$leido" | tr '\n' ';')"

# --- Hostile clients: one that never reads stays connected meanwhile.
"$raiz/scripts/wine-x11.sh" "$intruso" muda 6 >"$tmp/muda.out" 2>"$tmp/muda.err" &
muda=$!
pids+=("$muda")
sleep 1
"$raiz/scripts/wine-x11.sh" "$intruso" basura >"$tmp/basura.out" 2>"$tmp/basura.err" ||
  falla "garbage: $(sin_cr <"$tmp/basura.out" | tail -n 1)"
"$raiz/scripts/wine-x11.sh" "$intruso" larga >"$tmp/larga.out" 2>"$tmp/larga.err" ||
  falla "a 10 MB line: $(sin_cr <"$tmp/larga.out" | tail -n 1)"
kill -0 "$muda" 2>/dev/null || falla "the silent client ended early: $(sin_cr <"$tmp/muda.out")"

t0=$(ahora_ms)
flecha5
esperar 10 al_menos S 3 || falla "the window did not answer a click with hostile clients about"
clic_ms=$(($(ahora_ms) - t0))
[[ $(lineas | grep '^rs232 S ' | tail -n 1) == "rs232 S 4 202" ]] || falla "the click sent another value"
t0=$(ahora_ms)
leido=$(herramienta get 5 2>>"$tmp/get.err" | sin_cr) || falla "get with hostile clients ended with $?"
get_ms=$(($(ahora_ms) - t0))
[[ $leido == "5 202" ]] || falla "get 5 with hostile clients answered: $leido"
kill -0 "$muda" 2>/dev/null || falla "the silent client was not there during the click and get"
wait "$muda"
muda_fin=$(sin_cr <"$tmp/muda.out" | tail -n 1)
[[ $muda_fin == muda:* ]] || falla "the silent client: $muda_fin"

# --- A second panel on the same pipe runs on without it, and says so on standard error only.
"$raiz/scripts/wine-x11.sh" "$tmp/ktz-servo28.exe" --demo >"$tmp/segundo.out" \
  2>"$tmp/segundo.err" &
segundo=$!
pids+=("$segundo")
otra=$(ventana "$TITULO_PANEL \\(demostración\\)" 60)
[[ -n $otra ]] || falla "the second panel's window did not appear"
esperar 10 grep -q 'la sirve otro panel' "$tmp/segundo.err" ||
  falla "the second panel did not say another one serves"
sleep 1
[[ -z $(ventana 'API local' 0) ]] || falla "the second panel showed a box about the API"
leido=$(herramienta get 5 2>>"$tmp/get.err" | sin_cr)
[[ $leido == "5 202" ]] || falla "with a second panel open, get 5 answered: $leido"
kill "$segundo" 2>/dev/null
wait "$segundo" 2>/dev/null
sin_ventana "$TITULO_PANEL \\(demostración\\)" 15 || falla "the second panel did not go"

# --- A pipe name that another user holds: one warning box after the window shows.
KTZ_SERVO28_API=ktz-prueba-ajena-$$ "$raiz/scripts/wine-x11.sh" "$intruso" ajena 60 \
  >"$tmp/ajena.out" 2>"$tmp/ajena.err" &
pids+=($!)
esperar 20 grep -q 'ajena: lista' "$tmp/ajena.out" || falla "the other user's pipe was not made"
KTZ_SERVO28_API=ktz-prueba-ajena-$$ "$raiz/scripts/wine-x11.sh" "$tmp/ktz-servo28.exe" --demo \
  >"$tmp/tercero.out" 2>"$tmp/tercero.err" &
tercero=$!
pids+=("$tercero")
caja=$(ventana 'API local' 60)
[[ -n $caja ]] || falla "no warning box about another user's pipe"
[[ -n $(ventana "$TITULO_PANEL \\(demostración\\)" 0) ]] || falla "the box came before the window"
grep -q 'sin API local' "$tmp/tercero.err" || falla "the panel did not say why on standard error"
teclas Return
sin_ventana 'API local' 15 || falla "Enter did not close the warning box"
sleep 1
[[ -z $(ventana 'API local' 0) ]] || falla "a second warning box came"
kill -0 "$tercero" 2>/dev/null || falla "the panel ended after the warning"
kill "$tercero" 2>/dev/null
wait "$tercero" 2>/dev/null

# --- The first panel's close box.
xdotool mousemove $((X + WIDTH - bx - 9)) $((Y + by / 2 + 1)) click 1
esperar 15 bash -c "! kill -0 $pid 2>/dev/null" || falla "the panel did not end after its close box"
wait "$pid"
estado=$?
((estado == 0)) || falla "the panel ended with status $estado"
echo "win32-wine-e2e: local API: the tool's set 5=200 one S 4 200, slider at 200 (arrow 201)," \
  "get 5 6 as shown; garbage answered, a 10 MB line refused and closed; with a client that" \
  "never reads: a click to its S in ${clic_ms} ms, get in ${get_ms} ms (${muda_fin#muda: });" \
  "a second panel serves nothing and shows no box; another user's pipe: one warning box; exit 0"
