#!/usr/bin/env bash
# The program with its standard output on a full disc (/dev/full): whatever it had to print is lost,
# so it must not end with 0, and it says why on standard error.
# Usage: salida_llena.sh ktz-servo28-cli
set -uo pipefail
cli=$1
dir=$(mktemp -d)
export XDG_CACHE_HOME=$dir/cache XDG_CONFIG_HOME=$dir/config
trap 'rm -rf "$dir"' EXIT
fallos=0
for orden in "--demo get 1" "--demo --json set 1=5" "--json mover" "--help"; do
  # shellcheck disable=SC2086
  error=$("$cli" $orden 2>&1 >/dev/full)
  estado=$?
  if [[ $estado == 0 || $error != *"no se pudo escribir la salida estándar"* ]]; then
    echo "FAIL: ktz-servo28-cli $orden >/dev/full: exit $estado, standard error: $error"
    fallos=1
  fi
done
exit $fallos
