#!/usr/bin/env bash
# The panel on a board, not in demo mode: the virtual controller program serves a pseudo-terminal,
# named as COM1 in the "Puertos" map of a Conf.ini beside the panel. Passes when the caption carries
# no demo mark, the panel read all 28 positions over that line and ended with status 0 once its
# window was closed.
# PANEL and SIM may be the build's programs or ones unpacked from the Debian package.
# Usage: placa_serie.sh PANEL SIM CLOSER   (run under xvfb-run)
set -uo pipefail
panel=$1
sim=$2
cerrar=$3
source "$(dirname "$0")/../apoyo/xdotool.sh"

tmp=$(mktemp -d)
pid_sim=
pid=
trap 'kill $pid $pid_sim 2>/dev/null; rm -rf "$tmp"' EXIT
export XDG_CACHE_HOME=$tmp/cache XDG_CONFIG_HOME=$tmp/config XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

falla() {
  echo "FAIL: $*"
  echo "--- the virtual controller said:"
  cat "$tmp/sim.err"
  echo "--- the panel said:"
  tail -n 20 "$tmp/panel.err"
  exit 1
}


# The board drops the line right after the 28th answer: its notice marks the first refresh done.
"$sim" --serial --disconnect-after=28 >"$tmp/sim.out" 2>"$tmp/sim.err" &
pid_sim=$!
esperar 10 grep -q '^/dev/' "$tmp/sim.out" || falla "the virtual controller printed no pseudo-terminal"
pty=$(head -n 1 "$tmp/sim.out")

# The settings live beside the program when its folder can be written: a copy of its own.
mkdir -p "$tmp/bin"
cp "$panel" "$tmp/bin/ktz-servo28"
printf '[Settings]\nModo=0\nPuerto=1\nBaudios=9600\n[Puertos]\nCOM1=%s\n' "$pty" >"$tmp/bin/Conf.ini"

"$tmp/bin/ktz-servo28" >"$tmp/panel.out" 2>"$tmp/panel.err" &
pid=$!
ventana=$(ventana 'Demostracion controladora KTZ-Servo 28.*')
[[ -n $ventana ]] || falla "the panel's window did not appear"
titulo=$(xdotool getwindowname "$ventana")
[[ $titulo == 'Demostracion controladora KTZ-Servo 28 USB-RS232' ]] ||
  falla "the caption on a board is '$titulo'"

esperar 20 grep -q 'serial line dropped after 28 messages' "$tmp/sim.err" ||
  falla "the first refresh did not read 28 positions over the serial line"

"$cerrar" "$ventana" || falla "could not ask the window to close"
esperar 10 bash -c "! kill -0 $pid 2>/dev/null" || falla "the program did not end after its window closed"
wait "$pid"
estado=$?
pid=
((estado == 0)) || falla "the program ended with status $estado"
echo "panel on a serial board: caption '$titulo'; 28 positions read over $pty; exit 0"
