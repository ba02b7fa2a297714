#!/usr/bin/env bash
# Builds the benchmarks in Release and runs each one; every program prints its own figures and the
# target it is measured against. The machine should be otherwise idle for figures worth comparing.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=$raiz/build-bench
"$raiz/scripts/install-deps.sh" test
cmake -S "$raiz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKTZ_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${KTZ_JOBS:-2}"
if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
  export XDG_RUNTIME_DIR=$build/runtime
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
fi
for banco in $(find "$build/bench" -name 'bench_*' -type f -perm -u+x | sort); do
  echo "=== $(basename "$banco")"
  if [[ $(basename "$banco") == bench_arranque_panel ]]; then
    QT_QPA_PLATFORM=offscreen "$banco"
  elif [[ $(basename "$banco") == bench_mando && ! -w /dev/uinput ]]; then
    # No uinput here: in the qemu guest of the real-kernel tests (77: no qemu or kernel).
    "$raiz/bench/mando_en_qemu.sh" "$banco" "$build/qemu-mando" || [[ $? -eq 77 ]]
  else
    "$banco"
  fi
done
