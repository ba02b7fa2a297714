#!/usr/bin/env bash
# Runs a Windows test program under Wine with virtual controllers on COM ports: ktz-servo28-sim
# (built for this machine) serves each on a pseudo-terminal, which Wine's registry maps to the port.
#   COM5  a healthy board whose channels start at 100          (KTZ_COM_SANA=5)
#   COM6  a board that drops its line after its first message  (KTZ_COM_CAE=6)
# Usage: con_controladora.sh SIM PROGRAM.exe [arguments...]
set -euo pipefail
sim=$1
programa=$2
shift 2
raiz=$(cd "$(dirname "$0")/../../.." && pwd)

construccion=$(cd "$(dirname "$programa")" && pwd)
while [[ $construccion != / && ! -f $construccion/CMakeCache.txt ]]; do
  construccion=$(dirname "$construccion")
done
export KTZ_WINEPREFIX=${KTZ_WINEPREFIX:-$construccion/wineprefix}

tmp=$(mktemp -d)
pids=()
terminar() {
  for n in 5 6; do "$raiz/scripts/wine-com.sh" "$n" || true; done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap terminar EXIT

# Starts a board with the given options and maps COM<numero> to its pseudo-terminal.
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
  [[ -n $pty ]] || { echo "con_controladora: the board for COM$numero did not start" >&2; exit 1; }
  "$raiz/scripts/wine-com.sh" "$numero" "$pty"
}

servir 5 --start=100
servir 6 --disconnect-after=1
export KTZ_COM_SANA=5 KTZ_COM_CAE=6
"$raiz/scripts/wine-run.sh" "$programa" "$@"
