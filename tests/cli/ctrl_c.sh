#!/usr/bin/env bash
# The installed program's own signal handling: `play` against the demo board, stopped mid-motion by
# SIGINT and then by SIGTERM, ends with 130 / 143, says so in one line, and is not left running;
# and stopped by SIGTERM while it reads a sequence of nearly 16 MB, it ends the same way.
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
# A long sequence: the signal comes while it is read (or, on a fast machine, just after).
python3 - "$dir/larga.json" <<'FIN'
import sys
paso = '{"posiciones": [%s], "duracion": 0.5}' % ",".join(["100"] * 28)
pasos = [paso] * (16 * 1024 * 1024 // (len(paso) + 1) - 100)
open(sys.argv[1], "w").write('{"formato": "ktz-servo28-secuencia", "version": 1, "pasos": [%s]}' % ",".join(pasos))
FIN
"$cli" --demo play "$dir/larga.json" >"$dir/out" 2>"$dir/err" &
pid=$!
# Once the program has the file open: its start can take longer than the read (under an
# emulator), and a signal before its handlers are in would end it without a word.
for _ in $(seq 500); do
  ls -l "/proc/$pid/fd" 2>/dev/null | grep -qF "$dir/larga.json" && break
  sleep 0.01
done
kill -TERM "$pid"
inicio=$(date +%s%N)
set +e
wait "$pid"
rc=$?
set -e
ms=$((($(date +%s%N) - inicio) / 1000000))
if [[ $rc -ne 143 ]] || ! grep -q 'detenido por' "$dir/err"; then
  echo "SIGTERM while reading: exit status $rc, expected 143; standard error was:" >&2
  cat "$dir/err" >&2
  exit 1
fi
echo "ctrl_c: SIGINT and SIGTERM stop play cleanly, and a long read (stopped in $ms ms)"
