#!/usr/bin/env bash
# Installs what the project needs to build, test and run on Debian 12. Quiet, and does nothing when
# everything is installed already.
set -euo pipefail

paquetes=(
  cmake ninja-build g++ clang clang-format libclang-rt-14-dev git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-serialport-dev
  g++-mingw-w64-x86-64-posix wine wine64
  xvfb xauth xdotool libx11-dev fonts-dejavu-core fonts-liberation dpkg-dev
  qemu-system-x86 busybox-static
  nlohmann-json3-dev libcli11-dev
)

faltan=()
for p in "${paquetes[@]}"; do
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

echo "install-deps: installing ${faltan[*]}" >&2
apt_get=("${como[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq -o DPkg::Lock::Timeout=600)
"${apt_get[@]}" update >/dev/null
"${apt_get[@]}" install --no-install-recommends "${faltan[@]}" >/dev/null
