#!/bin/sh
# Runs bench_mando inside the qemu guest of the real-kernel tests (uinput and evdev loaded), for a
# machine without /dev/uinput, and prints its figures.
#   mando_en_qemu.sh BENCH_MANDO WORK_DIR [KERNEL_DIR]
set -eu
raiz=$(cd "$(dirname "$0")/.." && pwd)
programa=${1:?bench_mando, built static}
trabajo=${2:?work directory}
if [ -n "${3:-}" ]; then export KTZ_QEMU_NUCLEO="$3"; fi
KTZ_QEMU_NOMBRE=bench-mando KTZ_QEMU_MODULOS="uinput evdev" \
  exec "$raiz/tests/qemu/run-uhid-test.sh" "$programa" "$trabajo"
