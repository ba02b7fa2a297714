#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest (the cross build's emulator), without a display and
# with a Wine prefix of its own under the build folder, made on first use.
#
# The prefix lives in <build folder>/wineprefix, the build folder being the nearest directory above
# the program that holds CMakeCache.txt; KTZ_WINEPREFIX overrides it. With KTZ_WINE_PANTALLA=1 the
# program keeps the X display (see wine-x11.sh), and a prefix made then is set up for windows.
# KTZ_WINEDEBUG, when set, is Wine's WINEDEBUG (default -all), e.g. warn+heap to have Wine check
# the heap at every allocation.
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: $0 program.exe [arguments...]" >&2
  exit 2
fi

programa=$1
buscar=$(cd "$(dirname "$programa")" && pwd)
raiz=
while [[ $buscar != / ]]; do
  if [[ -f $buscar/CMakeCache.txt ]]; then
    raiz=$buscar
    break
  fi
  buscar=$(dirname "$buscar")
done
prefijo=${KTZ_WINEPREFIX:-${raiz:-$(pwd)}/wineprefix}

export WINEPREFIX=$prefijo
export WINEDEBUG=${KTZ_WINEDEBUG:--all}
# No Mono or Gecko installer dialogs, no display needed.
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
pantalla=${KTZ_WINE_PANTALLA:-0}
if [[ $pantalla != 1 ]]; then unset DISPLAY WAYLAND_DISPLAY; fi

wine_bin=$(command -v wine || true)
if [[ -z $wine_bin ]]; then
  echo "wine-run: wine is not installed" >&2
  exit 127
fi

# Tests may start in parallel: only one of them makes the prefix.
mkdir -p "$(dirname "$prefijo")"
(
  flock 9
  if [[ ! -f $prefijo/system.reg ]]; then
    echo "wine-run: creating Wine prefix $prefijo" >&2
    "$wine_bin" wineboot --init >/dev/null 2>&1 || true
    if [[ $pantalla == 1 ]]; then
      # No window manager on a virtual display: without this Wine stalls about two seconds each
      # time it hides a window. Arial, which the forms name, is drawn with its metric twin.
      "$wine_bin" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
        >/dev/null 2>&1 || true
      "$wine_bin" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /t REG_SZ \
        /d 'Liberation Sans' /f >/dev/null 2>&1 || true
    fi
    wineserver -w 2>/dev/null || true
  fi
) 9>"$prefijo.lock"

exec "$wine_bin" "$@"
