#!/usr/bin/env bash
# The pictures in the front ends' resources are what scripts/dibujar_imagenes.py draws: a change to
# the drawing that was not written out again fails here.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 "$raiz/scripts/dibujar_imagenes.py" "$tmp"
estado=0
for par in qt/recursos/placa.gif qt/recursos/icono.ico win32/recursos/placa.bmp \
  win32/recursos/icono.ico; do
  if ! cmp -s "$tmp/$(basename "$par")" "$raiz/src/ui/$par"; then
    echo "src/ui/$par is not what scripts/dibujar_imagenes.py draws: run it again" >&2
    estado=1
  fi
done
exit "$estado"
