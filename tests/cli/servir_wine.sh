#!/usr/bin/env bash
# The Windows tool's serve under Wine, on the demo board: it serves the panel's named pipe, the
# tool's set and get go through it, and Ctrl+C (SIGINT to the Wine process) ends it with 0.
# Usage: servir_wine.sh wine-run.sh ktz-servo28-cli.exe
set -uo pipefail
correr=$1
exe=$2
tmp=$(mktemp -d)
pid=
trap '[[ -z $pid ]] || kill -KILL "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT
export KTZ_SERVO28_API=ktz-servir-$$ XDG_CACHE_HOME=$tmp/cache XDG_CONFIG_HOME=$tmp/config

falla() {
  echo "FAIL: $*"
  echo "--- serve said:"
  cat "$tmp/err"
  exit 1
}

"$correr" "$exe" --demo serve >"$tmp/out" 2>"$tmp/err" &
pid=$!
for _ in $(seq 300); do
  grep -q 'sirve la API local en \\\\.\\pipe\\ktz-servir' "$tmp/err" && break
  sleep 0.1
done
grep -q 'sirve la API local' "$tmp/err" || falla "serve did not say where it serves"

# Its start refresh (28 reads of the demo board, slow under Wine) keeps it busy for a while.
for _ in $(seq 60); do
  "$correr" "$exe" set 5=140 2>"$tmp/set.err" && break
  grep -q 'ocupado' "$tmp/set.err" || break
  sleep 0.5
done
grep -q 'no se pudo' "$tmp/set.err" && falla "set through serve: $(cat "$tmp/set.err")"
grep -q 'a través del panel abierto' "$tmp/set.err" || falla "set did not go through serve"
leido=$("$correr" "$exe" get 5 2>/dev/null | tr -d '\r')
[[ $leido == "5 140" ]] || falla "get 5 through serve gave '$leido'"

# The Wine process that runs the program gets the signal: Wine makes it the console's Ctrl+C.
exe_pid=$(pgrep -f "ktz-servo28-cli.exe --demo serve" | head -n 1)
[[ -n $exe_pid ]] || falla "no process runs serve"
inicio=$(date +%s%N)
kill -INT "$exe_pid"
wait "$pid"
estado=$?
pid=
ms=$((($(date +%s%N) - inicio) / 1000000))
((estado == 0)) || falla "Ctrl+C: exit status $estado"
grep -q 'deja de servir (SIGINT)' "$tmp/err" || falla "Ctrl+C: no closing line"
echo "serve under Wine: set and get through its pipe; Ctrl+C ended it in $ms ms (Wine's exit included)"
