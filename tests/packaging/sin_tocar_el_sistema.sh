#!/usr/bin/env bash
# revisar_deb.sh, and the installed packages (what dpkg -l lists: state, name, architecture,
# version) the same after it as before it. Prints revisar_deb.sh's summary line on success.
# Usage: sin_tocar_el_sistema.sh PACKAGE.deb CLOSER
set -euo pipefail
aqui=$(cd "$(dirname "$0")" && pwd)

instalados() {
  dpkg-query -W -f='${db:Status-Abbrev} ${Package}:${Architecture} ${Version}\n' | sort
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
instalados >"$tmp/antes"
rc=0
"$aqui/revisar_deb.sh" "$@" || rc=$?
instalados >"$tmp/despues"
if ! diff -u "$tmp/antes" "$tmp/despues"; then
  echo "sin_tocar_el_sistema: FAIL: the installed packages changed during the check (above)" >&2
  exit 1
fi
exit "$rc"
