#!/usr/bin/env bash
# Builds and tests everything, one step after another, and stops at the first failure:
#   format      every C++ file as clang-format (the repository's .clang-format) writes it, and
#               the includes keep to the layers (scripts/capas.sh)
#   native      Release build with the panel, all tests
#   sanitize    AddressSanitizer + UndefinedBehaviorSanitizer build, all tests
#   windows     mingw-w64 Release cross build of the core and the Win32 panel, their tests under
#               Wine (the panel end to end on a virtual display, against the virtual controller on
#               COM1),
#               the check that ktz-servo28.exe needs no DLL but the system's, and the Windows ZIP
#   arm64       the cross build for arm64 (Debian's cross compiler, Qt's arm64 packages): the
#               panel, the tool and the virtual controller; their tests under qemu's user-mode
#               emulator, but those that need a display (ctest label `pantalla`); the arm64 Debian
#               package checked as the native one is, its programs run under the emulator
#   fuzz        every libFuzzer target for a short bounded time
#   package     the Debian package of the native build, never installed: inspected, unpacked into
#               a scratch folder, its programs run from there, checked by lintian (no error), and
#               the installed packages (dpkg -l) the same after the step as before it; then again
#               in a throwaway root where an older ktz-servo28 is installed (as root only)
# A further step is one function `paso_<name>` plus its name in PASOS.
# Settings: KTZ_JOBS (parallel jobs, default 2), KTZ_FUZZ_SECONDS (per target, default 20),
# KTZ_STEPS (the steps to run, default all, e.g. "native windows"), KTZ_BUILD_DIR (default
# build-all in the repository). CMAKE_C_COMPILER_LAUNCHER and CMAKE_CXX_COMPILER_LAUNCHER, when
# set (e.g. to ccache), go to every build.
# It installs the "test" profile of scripts/install-deps.sh; nothing installed is ever removed.
set -euo pipefail

RAIZ=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${KTZ_BUILD_DIR:-$RAIZ/build-all}
JOBS=${KTZ_JOBS:-2}
PASOS=(format native sanitize windows arm64 fuzz package)
RESUMEN=$BUILD/summary.txt

resumir() { echo "$*" >>"$RESUMEN"; }

configurar_y_construir() {  # dir, cmake options...
  local dir=$1
  shift
  local lenguaje variable lanzadores=()
  for lenguaje in C CXX; do
    variable=CMAKE_${lenguaje}_COMPILER_LAUNCHER
    if [[ -n ${!variable:-} ]]; then lanzadores+=("-D$variable=${!variable}"); fi
  done
  # Warnings are errors here, in our own runs only.
  cmake -S "$RAIZ" -B "$dir" -G Ninja -DKTZ_WERROR=ON "${lanzadores[@]}" "$@" >/dev/null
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

# Release, the configuration a packager or a newcomer picks first, with every test.
OPCIONES_NATIVE=(-DCMAKE_BUILD_TYPE=Release -DKTZ_BUILD_QT=ON)

paso_native() {
  configurar_y_construir "$BUILD/native" "${OPCIONES_NATIVE[@]}"
  probar native "$BUILD/native" con_pantalla
  # The tests inside a qemu guest (USB, game controller) report their own counts; ctest keeps them
  # in its log.
  local qemu linea
  qemu=$(grep -ahE '^(uhid|mando)-in-qemu: ' "$BUILD/native/Testing/Temporary/LastTest.log" || true)
  while read -r linea; do
    [[ -n $linea ]] || continue
    echo "$linea"
    resumir "native, real kernel: $linea"
  done <<<"$qemu"
}

paso_sanitize() {
  configurar_y_construir "$BUILD/sanitize" -DCMAKE_BUILD_TYPE=Debug -DKTZ_SANITIZE=ON \
    -DKTZ_BUILD_QT=ON -DKTZ_BUILD_BENCH=OFF
  probar sanitize "$BUILD/sanitize" con_pantalla
}

# DLLs every Windows from 7 on has: the only ones the panel may import.
DLL_DEL_SISTEMA="advapi32.dll comctl32.dll comdlg32.dll gdi32.dll hid.dll kernel32.dll msvcrt.dll ole32.dll
setupapi.dll shell32.dll user32.dll winmm.dll"

paso_windows() {
  local dir=$BUILD/windows sim=$BUILD/windows-sim
  # The virtual controller that the Windows tests reach through Wine's COM ports, built for this
  # machine.
  configurar_y_construir "$sim" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKTZ_BUILD_QT=OFF \
    -DKTZ_BUILD_TESTS=OFF -DKTZ_BUILD_BENCH=OFF
  configurar_y_construir "$dir" -DCMAKE_TOOLCHAIN_FILE="$RAIZ/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKTZ_BUILD_BENCH=OFF \
    -DKTZ_SIM_NATIVO="$sim/src/sim/ktz-servo28-sim"
  probar windows "$dir"
  local fin
  fin=$(grep -ahE '^win32-wine-e2e: ' "$dir/Testing/Temporary/LastTest.log" || true)
  if [[ -n $fin ]]; then
    echo "$fin"
    while read -r linea; do resumir "windows, under Wine: ${linea#win32-wine-e2e: }"; done <<<"$fin"
  fi

  # One static .exe: what it imports must come with Windows.
  local exe=$dir/src/app/ktz-servo28.exe dll ajenas=
  while read -r dll; do
    [[ " $DLL_DEL_SISTEMA " == *[[:space:]]${dll,,}[[:space:]]* ]] || ajenas+=" $dll"
  done < <(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print $3}')
  if [[ -n $ajenas ]]; then
    echo "windows: ktz-servo28.exe needs DLLs that Windows does not bring:$ajenas" >&2
    return 1
  fi

  # The ZIP a Windows user downloads.
  rm -f "$dir"/ktz-servo28-*-win64.zip
  (cd "$dir" && cpack -G ZIP >/dev/null)
  local zip
  zip=$(ls "$dir"/ktz-servo28-*-win64.zip)
  local tamano
  tamano=$(unzip -l "$zip" | awk '$4 ~ /ktz-servo28\.exe$/ {print $1}')
  echo "windows: $(basename "$zip"): $(unzip -Z1 "$zip" | tr '\n' ' ')"
  resumir "windows: $(basename "$zip"), ktz-servo28.exe $((tamano / 1024)) KB, static," \
    "imports only system DLLs"
}

# Programs built for arm64 run here under qemu's user-mode emulator (no binfmt registration), on
# multiarch's arm64 libraries (cmake/aarch64-linux-gnu.cmake says why not the cross compiler's).
EMULADOR_ARM64=qemu-aarch64

sin_pantalla() { "$@" -LE pantalla; }  # a wrapper for probar: ctest leaves out the display's tests

paso_arm64() {
  local dir=$BUILD/arm64 inicio=$SECONDS
  configurar_y_construir "$dir" -DCMAKE_TOOLCHAIN_FILE="$RAIZ/cmake/aarch64-linux-gnu.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKTZ_BUILD_QT=ON -DKTZ_BUILD_BENCH=OFF
  local construido=$((SECONDS - inicio))
  probar "arm64, under ${EMULADOR_ARM64%% *}" "$dir" sin_pantalla
  local probado=$((SECONDS - inicio - construido))

  rm -f "$dir"/ktz-servo28_*.deb
  (cd "$dir" && cpack -G DEB >/dev/null)
  local paquete
  paquete=$(ls "$dir"/ktz-servo28_*_arm64.deb)
  echo "arm64: checking $(basename "$paquete") without installing it"
  KTZ_EMULADOR=$EMULADOR_ARM64 "$RAIZ/tests/packaging/sin_tocar_el_sistema.sh" "$paquete" |
    tee "$dir/revisar_deb.log"
  resumir "arm64 package: $(sed -n 's/^revisar_deb: //p' "$dir/revisar_deb.log"); dpkg -l unchanged"
  local total=$((SECONDS - inicio))
  resumir "arm64: $((total / 60)) min $((total % 60)) s (build $((construido / 60)) min" \
    "$((construido % 60)) s, tests $((probado / 60)) min $((probado % 60)) s, package the rest)"
}

paso_fuzz() {
  local dir=$BUILD/fuzz segundos=${KTZ_FUZZ_SECONDS:-20}
  configurar_y_construir "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DKTZ_FUZZ=ON -DKTZ_SANITIZE=ON -DKTZ_BUILD_QT=OFF \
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

paso_package() {
  local dir=$BUILD/native
  # The native step's build, made (with its tests) when missing, else brought up to date.
  if [[ -x $dir/tests/e2e/cerrar_ventana ]]; then
    configurar_y_construir "$dir" "${OPCIONES_NATIVE[@]}"
  else
    paso_native
  fi
  rm -f "$dir"/ktz-servo28_*.deb
  (cd "$dir" && cpack -G DEB >/dev/null)
  local paquete cerrar=$dir/tests/e2e/cerrar_ventana revision=$RAIZ/tests/packaging
  paquete=$(ls "$dir"/ktz-servo28_*.deb)
  echo "package: checking $(basename "$paquete") without installing it"
  "$revision/sin_tocar_el_sistema.sh" "$paquete" "$cerrar" | tee "$dir/revisar_deb.log"
  resumir "package: $(sed -n 's/^revisar_deb: //p' "$dir/revisar_deb.log"); dpkg -l unchanged"
  # Once more where the panel is installed already (a throwaway root, when one can be made).
  local rc=0
  "$revision/con_paquete_instalado.sh" "$paquete" "$cerrar" >"$dir/con_paquete_instalado.log" 2>&1 ||
    rc=$?
  tail -n 1 "$dir/con_paquete_instalado.log"
  case $rc in
    0) resumir "package: with ktz-servo28 installed (a throwaway root), it stays installed and unchanged" ;;
    77) resumir "package: $(tail -n 1 "$dir/con_paquete_instalado.log")" ;;
    *) cat "$dir/con_paquete_instalado.log"; return "$rc" ;;
  esac
}

main() {
  "$RAIZ/scripts/install-deps.sh" test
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
