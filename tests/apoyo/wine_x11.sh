# Sourced by the scripts that drive the Windows panel under Wine with real X input, once `exe`
# names the panel's .exe. Skips the test (status 77) without Wine, runs the script again on a
# virtual display when there is none, sources xdotool.sh, and sets raiz (the repository) and
# KTZ_WINEPREFIX, a Wine prefix of the build's own for tests on a display.
command -v wine >/dev/null || { echo "SKIP: wine is not installed"; exit 77; }
if [[ -z ${DISPLAY:-} ]] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
raiz=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$raiz/tests/apoyo/xdotool.sh"
construccion=$(cd "$(dirname "$exe")" && pwd)
while [[ $construccion != / && ! -f $construccion/CMakeCache.txt ]]; do
  construccion=$(dirname "$construccion")
done
export KTZ_WINEPREFIX=$construccion/wineprefix-x11
export KTZ_WINE_PANTALLA=1

# The scratch folder `tmp`, and the end of everything the test started whatever way it ends: the
# panel (its process in `pid`), the virtual board (`simpid`) with its COM1 mapping, the prefix's
# Wine processes, which stay tied to this display, then the folder (kept with KTZ_CONSERVAR set).
# A script with more to clean defines limpiar_tambien.
tmp=$(mktemp -d)
pid=
simpid=
terminar() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  # A board that dropped its line may have ended already: its mapping goes all the same.
  if [[ -n $simpid ]]; then
    kill "$simpid" 2>/dev/null
    "$raiz/scripts/wine-com.sh" 1
  fi
  wait 2>/dev/null
  WINEPREFIX=$KTZ_WINEPREFIX wineserver -k 2>/dev/null
  declare -F limpiar_tambien >/dev/null && limpiar_tambien
  if [[ -n ${KTZ_CONSERVAR:-} ]]; then echo "kept $tmp"; else rm -rf "$tmp"; fi
}
trap terminar EXIT

# For a failure's message: the last N lines the board traced (file `traza`) and the panel wrote to
# its standard error.
rastro() {
  echo "--- what the board received, last lines:"
  tail -n "$1" "$traza" 2>/dev/null
  echo "--- the panel's errors:"
  tail -n 12 "$tmp/panel.err" 2>/dev/null
}
