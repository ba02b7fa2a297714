#!/usr/bin/env bash
# Remakes docs/panel.png, docs/dialogo.png and docs/secuencia.png: the panel, its serial settings
# dialog and its sequence window on a virtual X display, against the virtual controller.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=$raiz/build-screenshot
"$raiz/scripts/install-deps.sh" test
cmake -S "$raiz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKTZ_BUILD_BENCH=OFF \
  >/dev/null
cmake --build "$build" --target ktz_captura_panel -j "${KTZ_JOBS:-2}"
mkdir -p "$raiz/docs"
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/qt/ktz_captura_panel" "$build/panel.png"
cp "$build/panel.png" "$raiz/docs/panel.png"
cp "$build/FrmPuerto.png" "$raiz/docs/dialogo.png"
cp "$build/FrmSecuencia.png" "$raiz/docs/secuencia.png"
echo "screenshot: docs/panel.png, docs/dialogo.png, docs/secuencia.png"
