#!/usr/bin/env bash
# The demo panel open on an X display, its API on a private socket (KTZ_SERVO28_API), met as its
# users meet it: the README's Python example (set, get, subscribe, then the events it prints),
# the tool's verbs going through the panel (the sliders follow, the far end hears them), its
# --port against the panel's link, and an MCP session through the panel.
# Usage: panel_abierto.sh PANEL CLI CLOSER README   (run under xvfb-run)
set -uo pipefail
panel=$1
cli=$2
cerrar=$3
readme=$4
aqui=$(dirname "$0")
source "$aqui/../apoyo/xdotool.sh"
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }

tmp=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$tmp"' EXIT
export XDG_CACHE_HOME=$tmp/cache XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export KTZ_SERVO28_API=$tmp/api/panel.sock
traza=$tmp/traza.txt

falla() {
  echo "FAIL: $*"
  echo "--- the panel's standard error:"
  cat "$tmp/panel.err" 2>/dev/null
  echo "--- the example's output:"
  cat "$tmp/ejemplo.out" "$tmp/ejemplo.err" 2>/dev/null
  exit 1
}
api() { python3 "$aqui/../e2e/cliente_api.py" "$KTZ_SERVO28_API" "$@"; }
libre() { [[ $(api '{"op":"state"}' 2>/dev/null) == *'"ocupado": false'* ]]; }

"$panel" --demo --trace >"$traza" 2>"$tmp/panel.err" &
pid=$!
pids+=("$pid")
ventana=$(ventana "$TITULO_PANEL.*")
[[ -n $ventana ]] || falla "the panel's window did not appear"
esperar 20 libre || falla "the API never answered that the panel is idle"

# The README's example, as a reader would copy it.
sed -n '/<!-- ejemplo-python -->/,/<!-- fin-ejemplo-python -->/p' "$readme" |
  sed '1,2d;$d' | sed '$d' >"$tmp/ejemplo.py"
grep -q 'panel.connect' "$tmp/ejemplo.py" || falla "no example found in the README"
python3 -u "$tmp/ejemplo.py" >"$tmp/ejemplo.out" 2>"$tmp/ejemplo.err" &
ejemplo=$!
pids+=("$ejemplo")
esperar 10 bash -c "(( \$(wc -l <'$tmp/ejemplo.out') >= 3 ))" || falla "the example did not answer"
sed -n 1p "$tmp/ejemplo.out" | grep -q "'ok': True" || falla "the example's set failed"
sed -n 2p "$tmp/ejemplo.out" | grep -q "'canal': 5, 'posicion': 200" ||
  falla "the example's get did not read 200"

# The tool goes through the panel: the example, subscribed, sees its move as an event.
antes=$(wc -l <"$traza")
"$cli" set 6=50 2>"$tmp/cli.err" || falla "the tool's set through the panel: $(cat "$tmp/cli.err")"
grep -qx 'ktz-servo28-cli: a través del panel abierto (.*)' "$tmp/cli.err" ||
  falla "the tool did not say it went through the panel: $(cat "$tmp/cli.err")"
esperar 5 grep -q "'evento': 'posicion', 'canal': 6, 'posicion': 50" "$tmp/ejemplo.out" ||
  falla "the example printed no event for the tool's move"
esperar 5 grep -q ' S 5 50$' "$traza" || falla "the board never heard S 6=50"
[[ $("$cli" get 5 6 2>/dev/null) == $'5 200\n6 50' ]] || falla "the tool's get through the panel"
"$cli" --port /dev/null get 1 >/dev/null 2>"$tmp/cli.err"
[[ $? == 2 && $(cat "$tmp/cli.err") == *--direct* ]] || falla "--port against the panel's link"

# An AI assistant's session through the panel: the slider follows.
printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}}' \
  '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"move_channels","arguments":{"positions":{"7":99}}}}' |
  timeout 20 "$cli" mcp >"$tmp/mcp.out" 2>/dev/null || falla "the MCP session failed"
grep -q '"id":2,"result":{.*"isError":false' "$tmp/mcp.out" || falla "MCP move: $(cat "$tmp/mcp.out")"
api '{"op":"get","canales":[7]}' | grep -q '"posicion": 99' || falla "the MCP move did not reach the slider"

# The panel runs on its virtual controller: the tool's output says demo, as its own --demo's does.
[[ $("$cli" --json get 6 2>/dev/null) == *'"demo":true'* ]] ||
  falla "--json through the demo panel says demo false: its state's \"demo\" is $(api '{"op":"state"}' | grep -o '"demo": [a-z]*')"

kill "$ejemplo"
"$cerrar" "$ventana" || falla "could not ask the window to close"
esperar 10 bash -c "! kill -0 $pid 2>/dev/null" || falla "the panel did not end after its window closed"
echo "panel open: the README's example set, got and printed the tool's move as an event; the tool's" \
  "verbs went through the panel; --port against it is exit 2; an MCP move reached the slider"
