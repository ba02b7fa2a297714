#!/usr/bin/env bash
# The installed program's own signal handling: `play` against the demo board, stopped mid-motion by
# SIGINT and then by SIGTERM, ends with 130 / 143, says so in one line, and is not left running.
set -euo pipefail
cli=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export XDG_CACHE_HOME=$dir/cache XDG_CONFIG_HOME=$dir/config

posiciones=$(printf '200,%.0s' {1..27})200
cat >"$dir/s.json" <<FIN
{"formato": "ktz-servo28-secuencia", "version": 1,
 "pasos": [{"posiciones": [$posiciones], "duracion": 2},
           {"posiciones": [$(printf '20,%.0s' {1..27})20], "duracion": 2}]}
FIN

for senal in INT TERM; do
  "$cli" --demo play "$dir/s.json" --loop 0 >"$dir/out" 2>"$dir/err" &
  pid=$!
  sleep 1.5  # reading the 28 positions takes about half a second; then it moves
  kill -"$senal" "$pid"
  set +e
  wait "$pid"
  rc=$?
  set -e
  esperado=130
  [[ $senal == TERM ]] && esperado=143
  if [[ $rc -ne $esperado ]]; then
    echo "SIG$senal: exit status $rc, expected $esperado" >&2
    cat "$dir/err" >&2
    exit 1
  fi
  # The demo line, then one sentence.
  if [[ $(wc -l <"$dir/err") -ne 2 ]] || ! grep -q 'detenido por' "$dir/err"; then
    echo "SIG$senal: standard error was:" >&2
    cat "$dir/err" >&2
    exit 1
  fi
done
echo "ctrl_c: SIGINT and SIGTERM stop play cleanly"
