#!/usr/bin/env bash
# Installs what is needed, builds the panel and starts it against the virtual controller.
set -euo pipefail

raiz=$(cd "$(dirname "$0")/.." && pwd)
build=$raiz/build-panel
"$raiz/scripts/install-deps.sh"

cmake -S "$raiz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKTZ_BUILD_TESTS=OFF \
  -DKTZ_BUILD_BENCH=OFF >/dev/null
if ! cmake --build "$build" --target help | grep -q '^ktz-servo28:'; then
  echo "run-panel: the panel program ktz-servo28 is not part of this build yet" >&2
  exit 1
fi
cmake --build "$build" --target ktz-servo28 -j "${KTZ_JOBS:-2}"
programa=$(find "$build" -name ktz-servo28 -type f -perm -u+x -print -quit)
exec "$programa" --demo "$@"
