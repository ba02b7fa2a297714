#!/usr/bin/env bash
# Builds the Windows panel's benchmarks (mingw-w64, Release) and the virtual controller for this
# machine, then runs each benchmark under Wine; every program prints its own figures and targets.
# The serial ones talk to ktz-servo28-sim over COM ports that Wine maps to its pseudo-terminals:
# COM5 an instant board, COM7 a silent one, COM8 one that floods the line after every message. Those with windows run on a virtual X display.
# Names given as arguments (e.g. bench_secuencia_win32) run only those benchmarks.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=$raiz/build-bench-windows
nativo=$raiz/build-bench-sim
jobs=${KTZ_JOBS:-2}
elegidos=("$@")
"$raiz/scripts/install-deps.sh"
cmake -S "$raiz" -B "$nativo" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKTZ_BUILD_QT=OFF \
  -DKTZ_BUILD_TESTS=OFF -DKTZ_BUILD_BENCH=OFF >/dev/null
cmake --build "$nativo" -j "$jobs" --target ktz-servo28-sim
cmake -S "$raiz" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$raiz/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DKTZ_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs"

tmp=$(mktemp -d)
pids=()
terminar() {
  for prefijo in "$build/wineprefix" "$build/wineprefix-x11"; do
    for n in 5 7 8; do KTZ_WINEPREFIX=$prefijo "$raiz/scripts/wine-com.sh" "$n" || true; done
  done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap terminar EXIT

# Starts a board with the given options; its pseudo-terminal goes to $tmp/<name>.
servir() {  # name, options...
  local nombre=$1
  shift
  "$nativo/src/sim/ktz-servo28-sim" --serial "$@" >"$tmp/$nombre" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do
    [[ -s $tmp/$nombre ]] && return 0
    sleep 0.05
  done
  echo "bench-windows: the $nombre board did not start" >&2
  exit 1
}
servir sana
servir silenciosa --silent
servir inundada --start=100 --flood=200
for prefijo in "$build/wineprefix" "$build/wineprefix-x11"; do
  KTZ_WINE_PANTALLA=$([[ $prefijo == *x11 ]] && echo 1 || echo 0) KTZ_WINEPREFIX=$prefijo \
    "$raiz/scripts/wine-com.sh" 5 "$(head -n 1 "$tmp/sana")"
  KTZ_WINE_PANTALLA=$([[ $prefijo == *x11 ]] && echo 1 || echo 0) KTZ_WINEPREFIX=$prefijo \
    "$raiz/scripts/wine-com.sh" 7 "$(head -n 1 "$tmp/silenciosa")"
  KTZ_WINE_PANTALLA=$([[ $prefijo == *x11 ]] && echo 1 || echo 0) KTZ_WINEPREFIX=$prefijo \
    "$raiz/scripts/wine-com.sh" 8 "$(head -n 1 "$tmp/inundada")"
done
# The mappings started each prefix's server without a display, and Wine's processes stay tied to
# the display they started on: they go before a program with windows starts.
for prefijo in "$build/wineprefix" "$build/wineprefix-x11"; do
  WINEPREFIX=$prefijo wineserver -w 2>/dev/null || true
done
export KTZ_COM_SANA=5 KTZ_COM_SILENCIOSA=7 KTZ_COM_INUNDADA=8
elegido() { [[ ${#elegidos[@]} -eq 0 ]] || [[ " ${elegidos[*]} " == *" $1 "* ]]; }

for banco in bench_lectura_28_win32 bench_lectura_silenciosa_win32 bench_inundacion_win32; do
  elegido "$banco" || continue
  echo "=== $banco"
  "$raiz/scripts/wine-run.sh" "$build/bench/win32/$banco.exe"
done
for banco in bench_arranque_win32 bench_cierre_win32 bench_refresco_28_win32 \
  bench_secuencia_win32 bench_api_win32; do
  elegido "$banco" || continue
  echo "=== $banco"
  "$raiz/scripts/wine-x11.sh" "$build/bench/win32/$banco.exe"
done
