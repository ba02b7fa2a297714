#!/usr/bin/env bash
# Installs what the panel needs (the "panel" profile only), builds it and starts it: on the board
# when a settings file exists or a KTZ-Servo 28 is on USB, else against the built-in virtual
# controller (--demo), saying so. Arguments go to the panel; --demo forces the virtual controller.
# KTZ_BUILD_DIR moves the build folder (default build-panel in the repository).
set -euo pipefail

raiz=$(cd "$(dirname "$0")/.." && pwd)
build=${KTZ_BUILD_DIR:-$raiz/build-panel}
sysfs=${KTZ_SYSFS:-/sys}
"$raiz/scripts/install-deps.sh" panel

cmake -S "$raiz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKTZ_BUILD_TESTS=OFF \
  -DKTZ_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target ktz-servo28 -j "${KTZ_JOBS:-2}"
programa=$build/src/app/ktz-servo28

# Where the panel reads Conf.ini: beside the program when that folder can be written, else in the
# user's configuration folder.
configuracion() {
  local carpeta
  carpeta=$(dirname "$programa")
  if [[ -w $carpeta ]]; then
    echo "$carpeta/Conf.ini"
  else
    echo "${XDG_CONFIG_HOME:-$HOME/.config}/ktz-servo28/Conf.ini"
  fi
}

# The board by its vendor and product numbers: as a HID device, or on the bus before any driver
# has taken it.
placa_conectada() {
  grep -qs '^HID_ID=0003:00001562:00002312$' "$sysfs"/class/hidraw/hidraw*/device/uevent && return 0
  local d
  for d in "$sysfs"/bus/usb/devices/*; do
    [[ $(cat "$d/idVendor" 2>/dev/null) == 1562 && $(cat "$d/idProduct" 2>/dev/null) == 2312 ]] &&
      return 0
  done
  return 1
}

argumentos=("$@")
if [[ " ${argumentos[*]} " == *" --demo "* ]]; then
  echo "run-panel: starting against the virtual controller (--demo), as asked" >&2
elif placa_conectada; then
  echo "run-panel: a KTZ-Servo 28 is on USB; starting the panel on it" >&2
elif [[ -f $(configuracion) ]]; then
  echo "run-panel: starting the panel with the settings in $(configuracion)" >&2
else
  {
    echo "run-panel: no KTZ-Servo 28 on USB and no settings file ($(configuracion)):"
    echo "run-panel: starting the DEMO, against the virtual controller (--demo);"
    echo "run-panel: its window's caption ends in \"(demostración)\"."
    echo "run-panel: for a board on RS-232, start $programa and choose its port in"
    echo "run-panel: \"Propiedades RS232\"; from then on this script starts the panel on the board."
  } >&2
  argumentos=(--demo "${argumentos[@]}")
fi
exec "$programa" "${argumentos[@]}"
