#!/usr/bin/env bash
# Installs what is missing, builds the panel and starts it: on the board when a KTZ-Servo 28 is
# plugged in over USB, else against the built-in virtual controller (--demo). Arguments go to the
# panel (for example --demo to force the virtual controller).
set -euo pipefail

raiz=$(cd "$(dirname "$0")/.." && pwd)
build=$raiz/build-panel
"$raiz/scripts/install-deps.sh"

cmake -S "$raiz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKTZ_BUILD_TESTS=OFF \
  -DKTZ_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target ktz-servo28 -j "${KTZ_JOBS:-2}"

placa_conectada() {
  grep -qs '^HID_ID=0003:00001562:00002312$' /sys/class/hidraw/hidraw*/device/uevent
}

argumentos=("$@")
if [[ ${#argumentos[@]} -eq 0 ]] && ! placa_conectada; then
  echo "run-panel: no KTZ-Servo 28 on USB; starting against the virtual controller (--demo)" >&2
  argumentos=(--demo)
fi
exec "$build/src/app/ktz-servo28" "${argumentos[@]}"
