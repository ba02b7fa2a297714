#!/usr/bin/env bash
# Installs the Debian 12 packages of a profile, those that are missing only. Quiet, and asks
# apt-get for nothing when everything is installed already.
#
#   install-deps.sh [PROFILE...]      (default: test)
#
#   panel   building and running the panel and the virtual controller program
#   test    everything: the panel's, plus what the tests, the benchmarks and the packaging need,
#           and the arm64 cross build's: for these, arm64 is added to dpkg's architectures
#           (dpkg --add-architecture), the one change to the machine's package set-up; the panel's
#           profile never makes it
#
# Nothing installed is ever removed, replaced by another package or downgraded: only packages not
# installed are named, and apt-get gives up rather than remove one (--no-remove).
# A profile is one array `perfil_<name>`; a group of packages is one array added to a profile.
set -euo pipefail

# The panel: a C++ compiler, CMake, Ninja, and Qt's base modules (their CMake
# packages bring what configuring needs: OpenGL headers, moc and rcc, the platform plugins); the
# header-only JSON and command-line libraries of the pose files and the command-line tool; Liberation
# Sans, drawn to Arial's widths, so the captions fit the layout where Arial is not installed.
perfil_panel=(cmake ninja-build g++ qt6-base-dev nlohmann-json3-dev libcli11-dev fonts-liberation)

# What each part of the test command adds.
grupo_pruebas=(libgtest-dev libgmock-dev googletest git clang-format)
grupo_ventanas=(xvfb xauth xdotool libx11-dev fonts-dejavu-core fonts-liberation)
# The Windows panel's tests: the cross compiler and Wine; the end-to-end test's screenshot and the
# ZIP's listing.
grupo_windows=(g++-mingw-w64-x86-64-posix wine wine64 python3 unzip)
grupo_fuzz=(clang libclang-rt-14-dev)
grupo_bancos=(libbenchmark-dev)
grupo_paquete=(dpkg-dev lintian)
# The USB test under qemu fetches the kernel and, when the system has no static busybox, package
# busybox-static itself: installing that one would remove the busybox of a desktop system.
grupo_qemu=(qemu-system-x86 xz-utils)
# The arm64 build: Debian's cross compiler, qemu's user-mode emulator for its tests, and Qt's arm64
# development files beside the machine's own (multiarch), with the arm64 C and C++ libraries the
# tests run on. GoogleTest is built from the sources of googletest, as for Windows; the JSON and
# command-line headers serve every architecture.
grupo_arm64=(g++-aarch64-linux-gnu qemu-user qt6-base-dev:arm64 libc6:arm64 libstdc++6:arm64)

perfil_test=(
  "${perfil_panel[@]}"
  "${grupo_pruebas[@]}" "${grupo_ventanas[@]}" "${grupo_windows[@]}" "${grupo_fuzz[@]}"
  "${grupo_bancos[@]}" "${grupo_paquete[@]}" "${grupo_qemu[@]}" "${grupo_arm64[@]}"
)

perfiles=("$@")
[[ ${#perfiles[@]} -gt 0 ]] || perfiles=(test)

paquetes=()
for perfil in "${perfiles[@]}"; do
  if [[ ! $perfil =~ ^[a-z]+$ ]] || ! declare -p "perfil_$perfil" >/dev/null 2>&1; then
    echo "install-deps: unknown profile '$perfil' (profiles: panel, test)" >&2
    exit 2
  fi
  lista="perfil_$perfil[@]"
  paquetes+=("${!lista}")
done

faltan=()
for p in "${paquetes[@]}"; do
  [[ " ${faltan[*]} " == *" $p "* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    faltan+=("$p")
  fi
done
[[ ${#faltan[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  como=()
elif command -v sudo >/dev/null; then
  como=(sudo)
else
  echo "install-deps: missing ${faltan[*]}; run this script as root" >&2
  exit 1
fi

# A package named with an architecture (name:arch) needs that architecture in dpkg's list before
# apt-get update; only the test profile names one.
ajenas=()
for p in "${faltan[@]}"; do
  [[ $p == *:* ]] || continue
  arquitectura=${p##*:}
  [[ " ${ajenas[*]} " == *" $arquitectura "* ]] && continue
  if ! dpkg --print-foreign-architectures | grep -qxF -- "$arquitectura"; then
    ajenas+=("$arquitectura")
  fi
done

echo "install-deps: installing ${faltan[*]}" >&2
for arquitectura in "${ajenas[@]}"; do
  echo "install-deps: adding the $arquitectura architecture to dpkg's (dpkg --add-architecture)" >&2
  "${como[@]}" dpkg --add-architecture "$arquitectura"
done
apt_get=("${como[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq -o DPkg::Lock::Timeout=600)
"${apt_get[@]}" update >/dev/null
"${apt_get[@]}" install --no-install-recommends --no-remove "${faltan[@]}" >/dev/null
