#!/usr/bin/env bash
# ktz-servo28-cli.exe under Wine against virtual boards on pseudo-terminals that Wine's registry
# maps to COM ports: get, set and scan (with --save read back from the settings file), a silent
# board failing in one sentence, and the channels' names and limits of the settings file.
#   COM7  a board whose channels start at 100, at 38400 baud only
#   COM8  a board that never answers
# Usage: wine_cli.sh SIM ktz-servo28-cli.exe
set -uo pipefail
sim=$1
cli=$2
raiz=$(cd "$(dirname "$0")/../.." && pwd)
construccion=$(cd "$(dirname "$cli")" && pwd)
while [[ $construccion != / && ! -f $construccion/CMakeCache.txt ]]; do
  construccion=$(dirname "$construccion")
done
# A prefix of its own: "scan" lists the ports QueryDosDevice knows, which under Wine are those
# mapped when the prefix started, so the prefix starts again once the boards are mapped, and
# restarting the shared one would end the other tests running in it.
export KTZ_WINEPREFIX=${KTZ_WINEPREFIX:-$construccion/wineprefix-cli}
wine_run=$raiz/scripts/wine-run.sh

tmp=$(mktemp -d)
pids=()
terminar() {
  for n in 7 8; do "$raiz/scripts/wine-com.sh" "$n" || true; done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap terminar EXIT
falla() {
  echo "FAIL: $*"
  exit 1
}

servir() {  # numero, options...
  local numero=$1
  shift
  "$sim" --serial "$@" >"$tmp/com$numero" 2>"$tmp/com$numero.err" &
  pids+=($!)
  local pty=
  for _ in $(seq 100); do
    pty=$(head -n 1 "$tmp/com$numero" 2>/dev/null || true)
    [[ -n $pty ]] && break
    sleep 0.05
  done
  [[ -n $pty ]] || falla "the board for COM$numero did not start"
  "$raiz/scripts/wine-com.sh" "$numero" "$pty"
}
servir 7 --start=100 --speed-index=2 --check-speed
servir 8 --silent
WINEPREFIX=$KTZ_WINEPREFIX wineserver -k 2>/dev/null
WINEPREFIX=$KTZ_WINEPREFIX wineserver -w 2>/dev/null

# Runs the tool; its standard output in $salida, its error output in $errores, its status in $rc.
correr() {
  salida=$("$wine_run" "$cli" --config "$(winepath_de "$tmp/Conf.ini")" "$@" 2>"$tmp/err" | tr -d '\r')
  rc=${PIPESTATUS[0]}
  errores=$(tr -d '\r' <"$tmp/err")
}
winepath_de() { echo "Z:${1//\//\\}"; }

correr --port COM7 --baud 38400 get 3 28
[[ $rc -eq 0 && $salida == $'3 100\n28 100' ]] || falla "get: status $rc, output '$salida' $errores"

correr --port COM7 --baud 38400 set 3=42
[[ $rc -eq 0 ]] || falla "set: status $rc $errores"
correr --port COM7 --baud 38400 --json get 3
[[ $rc -eq 0 && $salida == *'"canal":3,"posicion":42'* ]] || falla "get after set: '$salida'"

correr --port COM8 get 1
[[ $rc -eq 1 && $errores == *'canal 1 (COM8 a 9600 baudios): la controladora no respondió a tiempo; revise'* ]] ||
  falla "silent board: status $rc, '$errores'"

correr scan --save
[[ $rc -eq 0 && $salida == *'serie COM7 '*' 38400' ]] || falla "scan: status $rc, '$salida' $errores"
grep -q '^Puerto=7' "$tmp/Conf.ini" && grep -q '^Baudios=38400' "$tmp/Conf.ini" &&
  grep -q '^Modo=0' "$tmp/Conf.ini" || falla "scan --save wrote: $(cat "$tmp/Conf.ini")"
correr get 3
[[ $rc -eq 0 && $salida == '3 42' ]] || falla "get with the saved settings: '$salida' $errores"
# The settings file names channels and limits them, as the panel writes it: a position past a
# limit sends nothing, --ignore-limits lets it through, names are found but for case.
printf '[Canales]\r\nNombre3=codo\r\nMinimo3=20\r\nMaximo3=200\r\nNombre28=Muñeca\r\n' >>"$tmp/Conf.ini"
correr set codo=250
[[ $rc -eq 2 && $errores == *'el canal 3 (codo) pide 250 y su máximo es 200'*'no se envió nada'* ]] ||
  falla "a position past a limit: status $rc, '$errores'"
correr get codo
[[ $rc -eq 0 && $salida == '3 42 codo' ]] || falla "get after a refused set: '$salida' $errores"
correr set CODO=150
[[ $rc -eq 0 ]] || falla "set by name: status $rc $errores"
correr --json get codo
[[ $rc -eq 0 && $salida == *'"canal":3,"posicion":150,"nombre":"codo"'* ]] || falla "get --json by name: '$salida'"
correr set codo=250 --ignore-limits
[[ $rc -eq 0 && $errores == *'--ignore-limits: esta orden no respeta los límites'* ]] ||
  falla "--ignore-limits: status $rc, '$errores'"
correr get 3 MUÑECA
[[ $rc -eq 0 && $salida == $'3 250 codo\n28 100 Muñeca' ]] || falla "get by an accented name: '$salida' $errores"

# A path from the root of the drive is a path, not a Windows-style option, written with "/" or
# with "\": the pose saved through Z: is read back both ways (channel 3 back at 150 each time).
correr set codo=150
correr pose save "$(winepath_de "$tmp/raiz.json")"
[[ $rc -eq 0 && -s $tmp/raiz.json ]] || falla "pose save: status $rc, '$errores'"
for ruta in "$tmp/raiz.json" "${tmp//\//\\}\\raiz.json"; do
  correr set codo=99
  correr pose load "$ruta"
  [[ $rc -eq 0 ]] || falla "pose load $ruta: status $rc, '$errores'"
  correr get codo
  [[ $salida == '3 150 codo' ]] || falla "pose load $ruta did not move channel 3: '$salida'"
done
correr --demo play /no/existe.json
[[ $rc -eq 2 && $errores == *'/no/existe.json'* && $errores != *FILE* ]] ||
  falla "play of a missing file from the root: status $rc, '$errores'"

echo "wine cli: get, set, a silent board, scan --save and its settings, channels by name and their limits, paths from the drive's root, on Wine's COM ports"
