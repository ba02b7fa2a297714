#!/usr/bin/env bash
# Builds and tests everything, one step after another, and stops at the first failure:
#   format      every C++ file as clang-format (the repository's .clang-format) writes it, and
#               the includes keep to the layers (scripts/capas.sh)
#   native      RelWithDebInfo build with the panel, all tests
#   sanitize    AddressSanitizer + UndefinedBehaviorSanitizer build, all tests
#   windows     mingw-w64 cross build of the Qt-free core, its tests under Wine
#   fuzz        every libFuzzer target for a short bounded time
#   package     the Debian package of the native build, installed, its panel started from /usr/bin
# A further step is one function `paso_<name>` plus its name in PASOS.
# Settings: KTZ_JOBS (parallel jobs, default 2), KTZ_FUZZ_SECONDS (per target, default 20),
# KTZ_STEPS (the steps to run, default all, e.g. "native windows").
set -euo pipefail

RAIZ=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$RAIZ/build-all
JOBS=${KTZ_JOBS:-2}
PASOS=(format native sanitize windows fuzz package)
RESUMEN=$BUILD/summary.txt

resumir() { echo "$*" >>"$RESUMEN"; }

configurar_y_construir() {  # dir, cmake options...
  local dir=$1
  shift
  cmake -S "$RAIZ" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

probar() {  # name, dir, [wrapper...]: runs ctest and keeps its summary line
  local nombre=$1 dir=$2
  shift 2
  local registro=$dir/ctest.log
  set +e
  (cd "$dir" && "$@" ctest -j "$JOBS" --output-on-failure) 2>&1 | tee "$registro"
  local rc=${PIPESTATUS[0]}
  set -e
  resumir "$nombre: $(grep -E 'tests passed|No tests were found' "$registro" | tail -1)"
  return "$rc"
}

con_pantalla() {  # the panel's tests need an X display; a virtual one serves
  if command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
  else
    "$@"
  fi
}

paso_format() {
  local mal
  mal=$(cd "$RAIZ" && git ls-files '*.cpp' '*.h' | while read -r f; do
    clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"
  done)
  if [[ -n $mal ]]; then
    echo "format: not as clang-format writes them:" >&2
    echo "$mal" >&2
    return 1
  fi
  if ! "$RAIZ/scripts/capas.sh"; then
    echo "format: the includes above cross the layers" >&2
    return 1
  fi
  resumir "format: every C++ file as clang-format writes it; the includes keep to the layers"
}

paso_native() {
  configurar_y_construir "$BUILD/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKTZ_BUILD_UI=ON
  probar native "$BUILD/native" con_pantalla
  # The USB test inside a qemu guest reports its own count; ctest keeps it in its log.
  local qemu
  qemu=$(grep -ahE '^uhid-in-qemu: ' "$BUILD/native/Testing/Temporary/LastTest.log" | tail -n 1 || true)
  if [[ -n $qemu ]]; then
    echo "$qemu"
    resumir "native, real kernel: $qemu"
  fi
}

paso_sanitize() {
  configurar_y_construir "$BUILD/sanitize" -DCMAKE_BUILD_TYPE=Debug -DKTZ_SANITIZE=ON \
    -DKTZ_BUILD_UI=ON -DKTZ_BUILD_BENCH=OFF
  probar sanitize "$BUILD/sanitize" con_pantalla
}

paso_windows() {
  configurar_y_construir "$BUILD/windows" -DCMAKE_TOOLCHAIN_FILE="$RAIZ/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKTZ_BUILD_BENCH=OFF
  probar windows "$BUILD/windows"
}

paso_fuzz() {
  local dir=$BUILD/fuzz segundos=${KTZ_FUZZ_SECONDS:-20}
  configurar_y_construir "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DKTZ_FUZZ=ON -DKTZ_SANITIZE=ON -DKTZ_BUILD_UI=OFF \
    -DKTZ_BUILD_TESTS=OFF -DKTZ_BUILD_BENCH=OFF
  local objetivo nombre n=0
  while IFS= read -r objetivo; do
    nombre=$(basename "$objetivo")
    # A scratch copy of the seed corpus: what the run finds stays out of the sources.
    local corpus=$dir/corpus/$nombre
    mkdir -p "$corpus"
    if [[ -d $RAIZ/fuzz/corpus/$nombre ]]; then cp -r "$RAIZ/fuzz/corpus/$nombre/." "$corpus/"; fi
    echo "fuzz: $nombre for ${segundos}s"
    (cd "$dir" && "$objetivo" -max_total_time="$segundos" -print_final_stats=1 "$corpus" 2>&1 |
      sed '/Recommended dictionary/,/End of recommended dictionary/d' | tail -n 25)
    n=$((n + 1))
  done < <(find "$dir/fuzz" -maxdepth 1 -name 'fuzz_*' -type f -perm -u+x | sort)
  [[ $n -gt 0 ]] || { echo "fuzz: no fuzz targets were built" >&2; return 1; }
  resumir "fuzz: $n target(s), ${segundos}s each, no failure"
}

como_root() {  # runs a command as root, through sudo when this script is not root
  if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

paso_package() {
  local dir=$BUILD/native
  [[ -x $dir/tests/e2e/cerrar_ventana ]] || paso_native
  rm -f "$dir"/ktz-servo28_*.deb
  (cd "$dir" && cpack -G DEB >/dev/null)
  local paquete
  paquete=$(ls "$dir"/ktz-servo28_*.deb)
  echo "package: installing $(basename "$paquete")"
  como_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    -o DPkg::Lock::Timeout=600 "$paquete" >/dev/null
  local rc=0
  xvfb-run -a -s "-screen 0 1024x768x24" "$RAIZ/tests/e2e/demo_xdotool.sh" /usr/bin/ktz-servo28 \
    "$dir/tests/e2e/cerrar_ventana" || rc=$?
  como_root dpkg -r ktz-servo28 >/dev/null
  [[ $rc -eq 0 ]] || return "$rc"
  resumir "package: $(basename "$paquete") installs, its panel runs from /usr/bin and exits 0"
}

main() {
  "$RAIZ/scripts/install-deps.sh"
  mkdir -p "$BUILD"
  : >"$RESUMEN"
  local pasos=("${PASOS[@]}")
  if [[ -n ${KTZ_STEPS:-} ]]; then read -r -a pasos <<<"$KTZ_STEPS"; fi
  local paso rc
  for paso in "${pasos[@]}"; do
    echo "=== $paso"
    # Each step in a subshell of its own, where set -e stops it at its first failing command.
    set +e
    (set -e; "paso_$paso")
    rc=$?
    set -e
    if [[ $rc -ne 0 ]]; then
      echo "=== $paso FAILED" >&2
      sed 's/^/  /' "$RESUMEN"
      exit 1
    fi
  done
  echo "=== all steps passed"
  sed 's/^/  /' "$RESUMEN"
  # The run closes as ctest closes, on the largest suite's own summary.
  if [[ " ${pasos[*]} " == *" native "* && -f $BUILD/native/ctest.log ]]; then
    echo
    grep -E 'tests passed|Total Test time' "$BUILD/native/ctest.log" | tail -n 2
  fi
}

main "$@"
