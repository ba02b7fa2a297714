#!/usr/bin/env bash
# What the set-up scripts ask apt-get for, with stand-ins first on PATH: apt-get records each call
# (and, at an update, dpkg's foreign architectures then), dpkg-query answers from a list of
# "installed" packages, dpkg keeps a list of foreign architectures and records each one added, sudo
# runs its command as is, cmake makes a stand-in panel that records its arguments. No network, no
# root, nothing installed.
# Usage: instalacion.sh REPOSITORY
set -uo pipefail
raiz=$(cd "${1:?repository}" && pwd)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
falsos=$tmp/falsos
mkdir -p "$falsos"
export KTZ_PRUEBA_APT=$tmp/apt.log KTZ_PRUEBA_INSTALADOS=$tmp/instalados KTZ_PRUEBA_PANEL=$tmp/panel.log
export KTZ_PRUEBA_AJENAS=$tmp/ajenas KTZ_PRUEBA_AGREGADAS=$tmp/agregadas KTZ_PRUEBA_EN_UPDATE=$tmp/en_update
todas=$tmp/todas.log  # every apt-get call of every case
: >"$todas"

cat >"$falsos/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "$*" >>"$KTZ_PRUEBA_APT"
[[ " $* " != *" update "* ]] || cp "$KTZ_PRUEBA_AJENAS" "$KTZ_PRUEBA_EN_UPDATE"
EOF
cat >"$falsos/dpkg" <<'EOF'
#!/usr/bin/env bash
case $1 in
  --print-foreign-architectures) cat "$KTZ_PRUEBA_AJENAS" ;;
  --add-architecture) echo "$2" | tee -a "$KTZ_PRUEBA_AJENAS" >>"$KTZ_PRUEBA_AGREGADAS" ;;
  *) echo "dpkg stand-in: unexpected $*" >&2; exit 1 ;;
esac
EOF
cat >"$falsos/dpkg-query" <<'EOF'
#!/usr/bin/env bash
paquete=${!#}
if grep -qxF -- "$paquete" "$KTZ_PRUEBA_INSTALADOS" 2>/dev/null; then
  printf 'install ok installed'
  exit 0
fi
echo "dpkg-query: no packages found matching $paquete" >&2
exit 1
EOF
cat >"$falsos/sudo" <<'EOF'
#!/usr/bin/env bash
exec "$@"
EOF
# Configuring does nothing; building leaves a panel that records how it was started.
cat >"$falsos/cmake" <<'EOF'
#!/usr/bin/env bash
if [[ $1 == --build ]]; then
  mkdir -p "$2/src/app"
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s"\n' "$KTZ_PRUEBA_PANEL" >"$2/src/app/ktz-servo28"
  chmod +x "$2/src/app/ktz-servo28"
fi
EOF
# A repository with no C++ file: the format step passes at once.
cat >"$falsos/git" <<'EOF'
#!/usr/bin/env bash
exit 0
EOF
chmod +x "$falsos"/*
export PATH=$falsos:$PATH

# The pose files of the panel and the command-line tool, built with it, need the two header-only
# libraries; the panel's captions need Arial's metrics.
panel=(cmake ninja-build g++ qt6-base-dev nlohmann-json3-dev libcli11-dev fonts-liberation)
solo_pruebas=(wine wine64 g++-mingw-w64-x86-64-posix qemu-system-x86 clang
  libclang-rt-14-dev clang-format libbenchmark-dev libgtest-dev libgmock-dev googletest xvfb xdotool
  lintian g++-aarch64-linux-gnu qemu-user qt6-base-dev:arm64)

fallos=0
falla() {
  echo "FAIL [$caso]: $*"
  echo "  apt-get was asked: $(paste -sd '|' "$KTZ_PRUEBA_APT" 2>/dev/null)"
  fallos=$((fallos + 1))
}

# Runs one case: name, packages taken as installed (a space-separated list), command...
# dpkg's foreign architectures are those of $ajenas (none unless set).
correr() {
  caso=$1
  printf '%s\n' $2 >"$KTZ_PRUEBA_INSTALADOS"
  shift 2
  : >"$KTZ_PRUEBA_APT"
  printf '%s\n' ${ajenas:-} >"$KTZ_PRUEBA_AJENAS"
  : >"$KTZ_PRUEBA_AGREGADAS"
  rm -f "$KTZ_PRUEBA_EN_UPDATE"
  rm -f "$KTZ_PRUEBA_PANEL"
  "$@" >"$tmp/salida" 2>&1
  estado=$?
  cat "$KTZ_PRUEBA_APT" >>"$todas"
}

# The packages of the one install call (options left out); empty when there was none.
pedidos() {
  grep -E '(^| )install( |$)' "$KTZ_PRUEBA_APT" | tr ' ' '\n' | grep -vE '^(-|$|install$|DPkg::)' |
    sort -u
}
llamadas() { grep -c . "$KTZ_PRUEBA_APT"; }

contiene() {  # list-file, package
  grep -qxF -- "$2" "$1"
}

ninguno_de() {  # what, packages...: none of them was asked for
  local que=$1 p
  shift
  pedidos >"$tmp/pedidos"
  for p in "$@"; do contiene "$tmp/pedidos" "$p" && falla "asked for $que package $p"; done
}

todos_de() {  # what, packages...: every one was asked for
  local que=$1 p
  shift
  pedidos >"$tmp/pedidos"
  for p in "$@"; do contiene "$tmp/pedidos" "$p" || falla "did not ask for $que package $p"; done
}

# --- install-deps.sh, nothing installed
correr "panel profile, nothing installed" "" "$raiz/scripts/install-deps.sh" panel
((estado == 0)) || falla "exit status $estado: $(cat "$tmp/salida")"
[[ $(pedidos | paste -sd ' ') == "$(printf '%s\n' "${panel[@]}" | sort | paste -sd ' ')" ]] ||
  falla "asked for $(pedidos | paste -sd ' '), not exactly the panel's packages"
ninguno_de "a test-only" "${solo_pruebas[@]}"
grep -qE '(^| )update( |$)' "$KTZ_PRUEBA_APT" || falla "no apt-get update before installing"
[[ ! -s $KTZ_PRUEBA_AGREGADAS ]] || falla "added dpkg architectures: $(paste -sd ' ' "$KTZ_PRUEBA_AGREGADAS")"

correr "test profile, nothing installed" "" "$raiz/scripts/install-deps.sh" test
((estado == 0)) || falla "exit status $estado"
todos_de "a panel" "${panel[@]}"
todos_de "a test" "${solo_pruebas[@]}"
pedidos >"$tmp/perfil_test"
# The arm64 packages need their architecture known to apt-get before it updates its lists.
[[ $(paste -sd ' ' "$KTZ_PRUEBA_AGREGADAS") == arm64 ]] ||
  falla "added the architectures '$(paste -sd ' ' "$KTZ_PRUEBA_AGREGADAS")', not arm64 once"
grep -qxF arm64 "$KTZ_PRUEBA_EN_UPDATE" 2>/dev/null || falla "apt-get update ran without arm64"

ajenas="i386 arm64"
correr "test profile, arm64 a foreign architecture already" "" "$raiz/scripts/install-deps.sh" test
todos_de "a test" "${solo_pruebas[@]}"
[[ ! -s $KTZ_PRUEBA_AGREGADAS ]] || falla "added $(paste -sd ' ' "$KTZ_PRUEBA_AGREGADAS") again"
ajenas=

correr "no profile named: the test profile" "" "$raiz/scripts/install-deps.sh"
pedidos | cmp -s - "$tmp/perfil_test" || falla "without a profile it asks for another list"

correr "both profiles: each package once" "" "$raiz/scripts/install-deps.sh" panel test
[[ $(grep -E '(^| )install( |$)' "$KTZ_PRUEBA_APT" | tr ' ' '\n' | grep -cxF g++) -eq 1 ]] ||
  falla "g++ named more than once"

# --- everything installed: apt-get is not run at all
todo=$(paste -sd ' ' "$tmp/perfil_test")
for perfil in panel test; do
  correr "$perfil profile, everything installed" "$todo" "$raiz/scripts/install-deps.sh" "$perfil"
  ((estado == 0)) || falla "exit status $estado"
  (($(llamadas) == 0)) || falla "apt-get was run"
  [[ ! -s $KTZ_PRUEBA_AGREGADAS ]] || falla "added an architecture"
done

# --- the panel's packages installed: the test profile asks only for the rest
correr "test profile, the panel's packages installed" "${panel[*]}" \
  "$raiz/scripts/install-deps.sh" test
ninguno_de "an installed" "${panel[@]}"
todos_de "a test" "${solo_pruebas[@]}"

correr "unknown profile" "" "$raiz/scripts/install-deps.sh" everything
((estado == 2)) || falla "exit status $estado, not 2"
(($(llamadas) == 0)) || falla "apt-get was run"
grep -q "unknown profile 'everything'" "$tmp/salida" || falla "no message naming the profile"

# --- run-panel.sh: the panel profile only, and the choice between the board and the demo
export KTZ_BUILD_DIR=$tmp/build-panel KTZ_SYSFS=$tmp/sys HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config
mkdir -p "$KTZ_SYSFS" "$HOME"
arranque() { paste -sd ' ' "$KTZ_PRUEBA_PANEL" 2>/dev/null; }

correr "run-panel.sh on a machine without the test-only packages" "" "$raiz/scripts/run-panel.sh"
((estado == 0)) || falla "exit status $estado: $(cat "$tmp/salida")"
ninguno_de "a test-only" "${solo_pruebas[@]}"
[[ ! -s $KTZ_PRUEBA_AGREGADAS ]] || falla "added dpkg architectures: $(paste -sd ' ' "$KTZ_PRUEBA_AGREGADAS")"
todos_de "a panel" "${panel[@]}"
[[ $(arranque) == --demo ]] || falla "no board, no settings: started with '$(arranque)', not --demo"
grep -q 'starting the DEMO' "$tmp/salida" || falla "the demo started without saying so"

instalado="${panel[*]}"
correr "run-panel.sh, the panel's packages installed" "$instalado" "$raiz/scripts/run-panel.sh"
(($(llamadas) == 0)) || falla "apt-get was run"

# Settings beside the program (its folder can be written): the panel on the board.
touch "$KTZ_BUILD_DIR/src/app/Conf.ini"
correr "run-panel.sh with a settings file" "$instalado" "$raiz/scripts/run-panel.sh"
[[ -z $(arranque) ]] || falla "started with '$(arranque)', not as the panel on a board"
grep -q 'DEMO' "$tmp/salida" && falla "said it starts the demo"

correr "run-panel.sh --demo with a settings file" "$instalado" "$raiz/scripts/run-panel.sh" --demo --trace
[[ $(arranque) == '--demo --trace' ]] || falla "started with '$(arranque)'"
rm "$KTZ_BUILD_DIR/src/app/Conf.ini"

# The board on USB, seen through hidraw or on the bus alone; another USB device does not count.
mkdir -p "$KTZ_SYSFS/class/hidraw/hidraw0/device" "$KTZ_SYSFS/bus/usb/devices/1-1"
echo 'HID_ID=0003:0000046D:0000C077' >"$KTZ_SYSFS/class/hidraw/hidraw0/device/uevent"
echo 046d >"$KTZ_SYSFS/bus/usb/devices/1-1/idVendor"
echo c077 >"$KTZ_SYSFS/bus/usb/devices/1-1/idProduct"
correr "run-panel.sh with another USB device" "$instalado" "$raiz/scripts/run-panel.sh"
[[ $(arranque) == --demo ]] || falla "started with '$(arranque)', not --demo"

echo 'HID_ID=0003:00001562:00002312' >"$KTZ_SYSFS/class/hidraw/hidraw0/device/uevent"
correr "run-panel.sh with the board on hidraw" "$instalado" "$raiz/scripts/run-panel.sh"
[[ -z $(arranque) ]] || falla "started with '$(arranque)', not as the panel on a board"

echo 'HID_ID=0003:0000046D:0000C077' >"$KTZ_SYSFS/class/hidraw/hidraw0/device/uevent"
echo 1562 >"$KTZ_SYSFS/bus/usb/devices/1-1/idVendor"
echo 2312 >"$KTZ_SYSFS/bus/usb/devices/1-1/idProduct"
correr "run-panel.sh with the board on the bus, no hidraw" "$instalado" "$raiz/scripts/run-panel.sh"
[[ -z $(arranque) ]] || falla "started with '$(arranque)', not as the panel on a board"
rm -rf "${KTZ_SYSFS:?}"/*

# A program folder the user cannot write: the settings are looked for where the panel keeps them.
if [[ $(id -u) -ne 0 ]]; then
  mkdir -p "$XDG_CONFIG_HOME/ktz-servo28" && touch "$XDG_CONFIG_HOME/ktz-servo28/Conf.ini"
  chmod a-w "$KTZ_BUILD_DIR/src/app"
  correr "run-panel.sh, settings in the user's folder" "$instalado" "$raiz/scripts/run-panel.sh"
  [[ -z $(arranque) ]] || falla "started with '$(arranque)', not as the panel on a board"
  chmod u+w "$KTZ_BUILD_DIR/src/app"
  rm -rf "$XDG_CONFIG_HOME"
else
  echo "note: as root every folder can be written; the user's settings folder case is left out"
fi

# --- test-all.sh: the test profile
correr "test-all.sh" "$instalado" env KTZ_BUILD_DIR="$tmp/build-all" KTZ_STEPS=format \
  "$raiz/scripts/test-all.sh"
((estado == 0)) || falla "exit status $estado: $(tail -n 5 "$tmp/salida")"
todos_de "a test" "${solo_pruebas[@]}"

# --- no call, in any case, may remove, purge, downgrade or upgrade what is installed
caso="every call"
while read -r -a llamada; do
  orden=
  for a in "${llamada[@]}"; do
    case $a in
      update | install) orden=$a ;;
      remove | purge | autoremove | upgrade | dist-upgrade | full-upgrade | reinstall)
        falla "apt-get $a: ${llamada[*]}" ;;
      --allow-downgrades | --allow-remove-essential | --allow-change-held-packages | --force-yes | \
        --purge | --reinstall) falla "apt-get $a: ${llamada[*]}" ;;
      -*) ;;
      *=* | *-) [[ $a == DPkg::* ]] || falla "a version or a removal in the package list: $a" ;;
    esac
  done
  [[ -n $orden ]] || falla "apt-get called for neither update nor install: ${llamada[*]}"
  if [[ $orden == install && " ${llamada[*]} " != *" --no-remove "* ]]; then
    falla "apt-get install without --no-remove: ${llamada[*]}"
  fi
done <"$todas"
[[ -s $todas ]] || falla "no call was recorded at all"
# Installing busybox-static removes the busybox that a desktop system has.
grep -qw busybox-static "$todas" && falla "busybox-static asked for"

if ((fallos > 0)); then
  echo "$fallos failure(s)"
  exit 1
fi
echo "install profiles: panel and test ask for what they should; nothing asked when installed;" \
  "never a removal or a downgrade"
