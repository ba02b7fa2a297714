#!/usr/bin/env bash
# Runs a Windows program that shows windows under Wine: on the X display in DISPLAY, or on a
# virtual one (xvfb-run) when none is set, with a Wine prefix of its own for programs with windows
# (<build folder>/wineprefix-x11; KTZ_WINEPREFIX overrides it). See wine-run.sh.
set -euo pipefail
if [[ $# -lt 1 ]]; then
  echo "usage: $0 program.exe [arguments...]" >&2
  exit 2
fi
buscar=$(cd "$(dirname "$1")" && pwd)
while [[ $buscar != / && ! -f $buscar/CMakeCache.txt ]]; do buscar=$(dirname "$buscar"); done
[[ $buscar == / ]] && buscar=$(pwd)
export KTZ_WINEPREFIX=${KTZ_WINEPREFIX:-$buscar/wineprefix-x11}
export KTZ_WINE_PANTALLA=1
if [[ -z ${DISPLAY:-} ]]; then
  # Wine's processes of the prefix stay tied to the display they started on: they go with it.
  estado=0
  xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@" || estado=$?
  WINEPREFIX=$KTZ_WINEPREFIX wineserver -k 2>/dev/null || true
  exit "$estado"
fi
exec "$(dirname "$0")/wine-run.sh" "$@"
