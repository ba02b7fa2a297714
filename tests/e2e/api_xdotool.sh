#!/usr/bin/env bash
# The demo panel's local API as a script meets it, the real program on an X display with its
# socket in a private folder (KTZ_SERVO28_API): a script's `set` 5=200 reaches the virtual board as
# exactly one "S" for channel 5 and `get` answers 200; a second panel finds the API served, says so
# in one line and runs on; a panel whose socket folder others may enter says why in one line and one
# warning box, and runs on without the API; a socket left by a killed panel is replaced.
# Usage: api_xdotool.sh PANEL CLOSER   (run under xvfb-run)
set -uo pipefail
panel=$1
cerrar=$2
aqui=$(dirname "$0")
source "$aqui/../apoyo/xdotool.sh"
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }

tmp=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$tmp"' EXIT
export XDG_CACHE_HOME=$tmp/cache XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export KTZ_SERVO28_API=$tmp/api/panel.sock
traza=$tmp/traza.txt

falla() {
  echo "FAIL: $*"
  echo "--- standard error of the panels:"
  cat "$tmp"/errores*.txt 2>/dev/null
  echo "--- what the virtual controller received, last:"
  tail -n 5 "$traza"
  exit 1
}
api() { python3 "$aqui/cliente_api.py" "$KTZ_SERVO28_API" "$@"; }
libre() { [[ $(api '{"op":"state"}' 2>/dev/null) == *'"ocupado": false'* ]]; }
terminar() {  # closes a panel's window and checks it ended well
  "$cerrar" "$2" || falla "could not ask the window to close"
  esperar 10 bash -c "! kill -0 $1 2>/dev/null" || falla "a panel did not end after its window closed"
  wait "$1"
  local estado=$?
  ((estado == 0)) || falla "a panel ended with status $estado"
}

"$panel" --demo --trace >"$traza" 2>"$tmp/errores1.txt" &
pid=$!
pids+=("$pid")
ventana=$(ventana "$TITULO_PANEL.*")
[[ -n $ventana ]] || falla "the panel's window did not appear"
esperar 20 libre || falla "the API never answered that the panel is idle"
[[ $(stat -c %a "$tmp/api") == 700 && $(stat -c %a "$KTZ_SERVO28_API") == 600 ]] ||
  falla "the socket's folder and file are $(stat -c %a "$tmp/api") and $(stat -c %a "$KTZ_SERVO28_API")"

[[ $(api '{"op":"state"}') == *'"demo": true'* ]] || falla "the demo panel's state does not say demo"
antes=$(wc -l <"$traza")
respuesta=$(api '{"op":"set","canales":{"5":200}}') || falla "set did not answer"
[[ $respuesta == *'"ok": true'* && $respuesta == *'"enviado": true'* ]] || falla "set answered $respuesta"
esperar 5 grep -q '^rs232 S 4 200$' "$traza" || falla "the board never heard S 5=200"
sleep 0.3
nuevas=$(tail -n +$((antes + 1)) "$traza" | grep -c '^rs232 S ')
[[ $nuevas == 1 ]] || falla "set 5=200 gave $nuevas \"S\" messages, not one"
respuesta=$(api '{"op":"get","canales":[5]}')
[[ $respuesta == *'"canal": 5, "posicion": 200'* ]] || falla "get 5 answered $respuesta"

# A second panel of the same user: one line, no box, and it runs on.
"$panel" --demo 2>"$tmp/errores2.txt" >/dev/null &
segundo=$!
pids+=("$segundo")
esperar 20 bash -c "(( \$(xdotool search --onlyvisible --name '^$TITULO_PANEL.*' | wc -l) >= 2 ))" ||
  falla "the second panel's window did not appear"
otra=$(xdotool search --onlyvisible --name "^$TITULO_PANEL.*" | grep -vx "$ventana" | head -n 1)
sleep 1
[[ $(grep -c 'la API local la sirve otro panel' "$tmp/errores2.txt") == 1 ]] ||
  falla "the second panel did not say, once, that another serves the API"
[[ -z $(xdotool search --onlyvisible --name '^API local$') ]] || falla "a box for a normal case"
kill -0 "$segundo" || falla "the second panel ended"
terminar "$segundo" "$otra"
api '{"op":"get","canales":[5]}' | grep -q '"posicion": 200' || falla "the first panel stopped serving"

# Killed: the socket file stays, and the next panel replaces it.
kill -9 "$pid"
wait "$pid" 2>/dev/null
[[ -S $KTZ_SERVO28_API ]] || falla "no socket file left behind to test"
"$panel" --demo 2>"$tmp/errores3.txt" >/dev/null &
pid=$!
pids+=("$pid")
ventana=$(ventana "$TITULO_PANEL.*")
[[ -n $ventana ]] || falla "the third panel's window did not appear"
esperar 20 libre || falla "the panel that followed a killed one does not serve"
[[ ! -s $tmp/errores3.txt ]] || falla "the panel that followed a killed one complained"
terminar "$pid" "$ventana"
[[ ! -e $KTZ_SERVO28_API ]] || falla "the socket file outlived the panel that closed"

# A folder others may enter: one line, one warning box after the window, and the panel runs on.
mkdir -p "$tmp/abierta" && chmod 755 "$tmp/abierta"
KTZ_SERVO28_API=$tmp/abierta/panel.sock "$panel" --demo 2>"$tmp/errores4.txt" >/dev/null &
pid=$!
pids+=("$pid")
caja=$(ventana 'API local')
[[ -n $caja ]] || falla "no warning box for a folder others may enter"
[[ $(grep -c 'sin API local' "$tmp/errores4.txt") == 1 ]] || falla "no single line on standard error"
[[ ! -e $tmp/abierta/panel.sock ]] || falla "served in a folder others may enter"
xdotool windowactivate --sync "$caja" 2>/dev/null
teclas Return
sin_ventana 'API local' || falla "the warning box did not close"
ventana=$(ventana "$TITULO_PANEL.*")
[[ -n $ventana ]] || falla "the panel did not run on after the warning"
terminar "$pid" "$ventana"
echo "api: set 5=200 gave one S and get 5 answers 200; a second panel said so once and ran on;" \
  "a killed panel's socket replaced; a folder others may enter warned once and ran on"
