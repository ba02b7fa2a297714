#!/usr/bin/env bash
# Remakes docs/panel.png, docs/dialogo.png and docs/secuencia.png: the panel, its serial settings
# dialog and its sequence window on a virtual X display, against the virtual controller; and
# docs/secuencia-windows.png, the Windows panel's sequence window with the same motion, under Wine.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
build=$raiz/build-screenshot
"$raiz/scripts/install-deps.sh" test
cmake -S "$raiz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKTZ_BUILD_BENCH=OFF \
  >/dev/null
cmake --build "$build" --target ktz_captura_panel -j "${KTZ_JOBS:-2}"
mkdir -p "$raiz/docs"
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/ui/qt/ktz_captura_panel" "$build/panel.png"
cp "$build/panel.png" "$raiz/docs/panel.png"
cp "$build/FrmPuerto.png" "$raiz/docs/dialogo.png"
cp "$build/FrmSecuencia.png" "$raiz/docs/secuencia.png"

windows=$raiz/build-screenshot-windows
cmake -S "$raiz" -B "$windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$raiz/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DKTZ_BUILD_BENCH=OFF >/dev/null
cmake --build "$windows" --target ktz_captura_win32 -j "${KTZ_JOBS:-2}"
"$raiz/scripts/wine-x11.sh" "$windows/tests/ui/win32/ktz_captura_win32.exe" \
  "$windows/secuencia-windows.bmp"
# The program writes a plain 24-bit BMP: its rows, bottom first, become a PNG's.
python3 - "$windows/secuencia-windows.bmp" "$raiz/docs/secuencia-windows.png" "$raiz/scripts" \
  <<'EOF_PY'
import struct, sys
sys.path.insert(0, sys.argv[3])
from captura_x11 import png
datos = open(sys.argv[1], "rb").read()
inicio, = struct.unpack_from("<I", datos, 10)
ancho, alto = struct.unpack_from("<ii", datos, 18)
paso = (ancho * 3 + 3) // 4 * 4
filas = []
for y in range(alto - 1, -1, -1):
    linea = datos[inicio + y * paso:inicio + y * paso + 3 * ancho]
    fila = bytearray(b"\x00")
    for x in range(0, 3 * ancho, 3):
        fila += bytes((linea[x + 2], linea[x + 1], linea[x]))
    filas.append(bytes(fila))
png(sys.argv[2], ancho, alto, filas)
EOF_PY
echo "screenshot: docs/panel.png, docs/dialogo.png, docs/secuencia.png, docs/secuencia-windows.png"
