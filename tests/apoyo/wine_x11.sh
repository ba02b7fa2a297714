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
