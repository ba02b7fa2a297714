#!/usr/bin/env python3
"""`ktz-servo28-cli serve`, the panel without a window, run as a service would run it: no DISPLAY.

Usage: servir.py ktz-servo28-cli                      the demo board: the tool, a raw socket
                                                     client and an MCP session through it
       servir.py ktz-servo28-cli ktz-servo28-sim     `serve --play` on the virtual controller over
                                                     a pseudo-terminal that comes late, goes and
                                                     comes back

Every wait is bounded; the figures that matter (how long SIGTERM takes) are printed.
"""
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

fallos = []
# A generous bound for an end that takes milliseconds: machines are shared.
TERMINA_EN = 3.0


def comprobar(cierto, que):
    if not cierto:
        fallos.append(que)
        print("FAIL:", que, flush=True)
    return cierto


def esperar(condicion, segundos):
    fin = time.monotonic() + segundos
    while time.monotonic() < fin:
        if condicion():
            return True
        time.sleep(0.05)
    return condicion()


class Servicio:
    """`serve` in the background, its standard error in a file."""

    def __init__(self, cli, argumentos, entorno, dir):
        self.err = os.path.join(dir, "serve.err")
        self.proc = subprocess.Popen([cli] + argumentos, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=open(self.err, "w"),
                                     env=entorno)

    def errores(self):
        with open(self.err, encoding="utf-8", errors="replace") as f:
            return f.read()

    def dice(self, texto, segundos=10):
        return esperar(lambda: texto in self.errores(), segundos)

    def terminar(self, senal=signal.SIGTERM):
        """The signal; the seconds it took to end and the exit status."""
        inicio = time.monotonic()
        self.proc.send_signal(senal)
        try:
            estado = self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            estado = None
        return time.monotonic() - inicio, estado


class Cliente:
    """A raw client of the local API: one JSON object per line."""

    def __init__(self, ruta):
        self.s = socket.socket(socket.AF_UNIX)
        self.s.settimeout(10)
        self.s.connect(ruta)
        self.resto = b""

    def linea(self):
        while b"\n" not in self.resto:
            trozo = self.s.recv(65536)
            if not trozo:
                raise EOFError("the server closed the connection")
            self.resto += trozo
        linea, self.resto = self.resto.split(b"\n", 1)
        return json.loads(linea)

    def pedir(self, **peticion):
        self.s.sendall(json.dumps(peticion).encode() + b"\n")
        while True:
            r = self.linea()
            if "evento" not in r:
                return r

    def cerrar(self):
        self.s.close()


def entorno_de(dir):
    entorno = dict(os.environ)
    entorno.pop("DISPLAY", None)
    entorno.pop("WAYLAND_DISPLAY", None)
    run = os.path.join(dir, "run")
    os.makedirs(run, mode=0o700, exist_ok=True)
    # Never another test's panel, nor the user's settings: the tool's own are empty.
    entorno.update(XDG_RUNTIME_DIR=run, KTZ_SERVO28_API=os.path.join(run, "panel.sock"),
                   XDG_CONFIG_HOME=os.path.join(dir, "config"),
                   XDG_CACHE_HOME=os.path.join(dir, "cache"))
    return entorno


def correr(cli, argumentos, entorno, entrada=None):
    return subprocess.run([cli] + argumentos, input=entrada, capture_output=True, env=entorno,
                          timeout=30)


def demo(cli):
    with tempfile.TemporaryDirectory() as dir:
        entorno = entorno_de(dir)
        enchufe = entorno["KTZ_SERVO28_API"]
        conf = os.path.join(dir, "ajustes", "Conf.ini")
        os.makedirs(os.path.dirname(conf))
        with open(conf, "w") as f:
            f.write("[Canales]\nNombre5=codo\nMinimo5=100\nMaximo5=150\n")

        # Settings that are not the panel's kind of file, and the link options, are refused.
        for argumentos, que in [(["--demo", "--config", os.path.join(dir, "otro.ini"), "serve"],
                                 "Conf.ini"),
                                (["--demo", "--port", "COM2", "serve"], "--port"),
                                (["--demo", "--ignore-limits", "serve"], "--ignore-limits")]:
            r = correr(cli, argumentos, entorno)
            comprobar(r.returncode == 2 and que in r.stderr.decode(),
                      f"{argumentos}: {r.returncode} {r.stderr!r}")
        # A show with a step past the settings' limits is refused whole, before anything moves.
        fuera = os.path.join(dir, "fuera.json")
        with open(fuera, "w") as f:
            json.dump({"formato": "ktz-servo28-secuencia", "version": 1,
                       "pasos": [{"posiciones": [128] * 4 + [200] + [128] * 23, "duracion": 1}]}, f)
        r = correr(cli, ["--demo", "--config", conf, "serve", "--play", fuera], entorno)
        comprobar(r.returncode == 2 and "fuera de los límites del canal 5" in r.stderr.decode(),
                  f"a show past a limit: {r.returncode} {r.stderr!r}")
        comprobar(not os.path.exists(enchufe), "a refused serve leaves no socket")

        servicio = Servicio(cli, ["--demo", "--config", conf, "serve"], entorno, dir)
        comprobar(servicio.dice("sirve la API local en " + enchufe), "it says where it serves: "
                  + servicio.errores())
        cliente = Cliente(enchufe)
        comprobar(esperar(lambda: not cliente.pedir(op="state")["ocupado"], 10),
                  "the start refresh ends")

        # The tool, given the same settings, goes through it: names and limits hold.
        herramienta = ["--config", conf]
        r = correr(cli, herramienta + ["set", "CODO=140"], entorno)
        comprobar(r.returncode == 0 and "a través del panel abierto" in r.stderr.decode(),
                  f"set CODO=140 through serve: {r.stderr!r}")
        r = correr(cli, herramienta + ["--json", "get", "codo"], entorno)
        leida = json.loads(r.stdout) if r.returncode == 0 else {}
        comprobar(leida.get("posiciones") == [{"canal": 5, "posicion": 140, "nombre": "codo"}]
                  and leida.get("demo") is True, f"get codo through serve: {r.stdout!r}")
        antes = cliente.pedir(op="get", canales=[5, 7])["posiciones"]
        comprobar(antes[1]["posicion"] != 61, "channel 7 starts elsewhere")
        r = correr(cli, herramienta + ["set", "7=61", "codo=200"], entorno)
        comprobar(r.returncode == 2, f"set past a limit through serve exits 2: {r.returncode}")
        comprobar(cliente.pedir(op="get", canales=[5, 7])["posiciones"] == antes,
                  "a refused set moved nothing")

        # A raw client: state, a move, events of another client's move, a refusal.
        estado = cliente.pedir(id=1, op="state")
        comprobar(estado["ok"] and estado["demo"] is True and estado["conectada"] is True
                  and estado["canales"][4]["nombre"] == "codo", f"state: {estado}")
        comprobar(cliente.pedir(id=2, op="subscribe")["ok"], "subscribe")
        r = cliente.pedir(id=3, op="set", canales={"5": 120, "7": 30})
        comprobar(r == {"id": 3, "ok": True, "enviado": True}, f"set: {r}")
        r = cliente.pedir(id=4, op="set", canales={"codo": 151})
        comprobar(r["ok"] is False and r["error"]["codigo"] == "fuera_de_limites"
                  and r["error"]["valor"] == 150, f"a move past the limit: {r}")
        correr(cli, herramienta + ["set", "8=77"], entorno)
        comprobar(esperar(lambda: cliente.linea() == {"evento": "posicion", "canal": 8,
                                                     "posicion": 77}, 10),
                  "the tool's move reaches a subscriber as an event")
        cliente.cerrar()

        # An MCP session over pipes, its tools through serve.
        mcp = subprocess.Popen([cli] + herramienta + ["mcp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, env=entorno)

        def pedir(id, metodo, params=None):
            mensaje = {"jsonrpc": "2.0", "id": id, "method": metodo}
            if params is not None:
                mensaje["params"] = params
            mcp.stdin.write(json.dumps(mensaje).encode() + b"\n")
            mcp.stdin.flush()
            return json.loads(mcp.stdout.readline())

        pedir(1, "initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                "clientInfo": {"name": "servir", "version": "1"}})
        r = pedir(2, "tools/call", {"name": "move_channels", "arguments": {"positions": {"codo": 130}}})
        comprobar(r["result"]["isError"] is False, f"MCP move through serve: {r}")
        r = pedir(3, "tools/call", {"name": "read_positions", "arguments": {"channels": ["CODO"]}})
        leidas = json.loads(r["result"]["content"][0]["text"]) if "result" in r else {}
        comprobar(leidas.get("posiciones") == [{"canal": 5, "posicion": 130, "nombre": "codo"}],
                  f"MCP read through serve: {r}")
        mcp.stdin.close()
        comprobar(mcp.wait(timeout=30) == 0, "the MCP session ends with its input")

        # A second serve does not take the address from the first.
        r = correr(cli, ["--demo", "serve"], entorno)
        comprobar(r.returncode == 1 and "otro panel" in r.stderr.decode(),
                  f"a second serve: {r.returncode} {r.stderr!r}")
        comprobar(os.path.exists(enchufe), "the first one's socket stays")

        # SIGTERM, with a client connected and waiting: it ends at once and removes its socket.
        quieto = Cliente(enchufe)
        segundos, estado = servicio.terminar()
        print(f"serve --demo: SIGTERM ended it in {segundos * 1000:.0f} ms", flush=True)
        comprobar(estado == 0 and segundos < TERMINA_EN,
                  f"SIGTERM: status {estado} after {segundos:.2f} s")
        comprobar(not os.path.exists(enchufe), "the socket is gone")
        comprobar("deja de servir (SIGTERM)" in servicio.errores(), servicio.errores())
        quieto.cerrar()

        # SIGINT alike.
        servicio = Servicio(cli, ["--demo", "serve"], entorno, dir)
        comprobar(servicio.dice("sirve la API local"), "serve again")
        segundos, estado = servicio.terminar(signal.SIGINT)
        comprobar(estado == 0 and segundos < TERMINA_EN and not os.path.exists(enchufe),
                  f"SIGINT: status {estado} after {segundos:.2f} s")


class Placa:
    """The virtual controller on a pseudo-terminal, reached through a link whose name stays while
    the controller comes and goes, as a udev name does."""

    def __init__(self, sim, dir):
        self.sim = sim
        self.dir = dir
        self.enlace = os.path.join(dir, "tty")
        self.proc = None
        self.n = 0

    def encender(self):
        self.n += 1
        self.traza = os.path.join(self.dir, f"sim{self.n}.out")
        self.proc = subprocess.Popen([self.sim, "--serial", "--trace"],
                                     stdout=open(self.traza, "w"), stderr=subprocess.DEVNULL)
        esperar(lambda: self.lineas(), 10)
        pty = self.lineas()[0].strip()
        os.symlink(pty, self.enlace + ".nuevo")
        os.replace(self.enlace + ".nuevo", self.enlace)

    def apagar(self):
        os.unlink(self.enlace)
        self.proc.kill()
        self.proc.wait()

    def lineas(self):
        with open(self.traza, encoding="utf-8", errors="replace") as f:
            return f.readlines()

    def mensajes_t(self):
        return sum(1 for l in self.lineas() if l.split()[1:2] == ["T"])


def funcion(cli, sim):
    with tempfile.TemporaryDirectory() as dir:
        entorno = entorno_de(dir)
        enchufe = entorno["KTZ_SERVO28_API"]
        placa = Placa(sim, dir)
        conf = os.path.join(dir, "Conf.ini")
        with open(conf, "w") as f:
            f.write(f"[Settings]\nModo=0\nPuerto=1\nBaudios=9600\n[Puertos]\nCOM1={placa.enlace}\n")
        pasos = [{"posiciones": [p] * 28, "duracion": 0.4} for p in (200, 20)]
        # A name with a terminal's control sequence in it: the journal shows it, never obeys it.
        secuencia = os.path.join(dir, "show\x1b[2K.json")
        with open(secuencia, "w") as f:
            json.dump({"formato": "ktz-servo28-secuencia", "version": 1, "pasos": pasos}, f)

        # No board yet: it says once that it waits, and serves meanwhile.
        servicio = Servicio(cli, ["--config", conf, "serve", "--play", secuencia, "--loop", "0"],
                            entorno, dir)
        comprobar(servicio.dice("esperando a la placa"), "it waits for the board: "
                  + servicio.errores())
        time.sleep(2.5)
        comprobar(servicio.errores().count("esperando") == 1,
                  "one line for the whole wait: " + servicio.errores())
        cliente = Cliente(enchufe)
        estado = cliente.pedir(op="state")
        comprobar(estado["ok"] and estado["reproduciendo"] is True,
                  f"the show counts as playing while it waits: {estado}")
        r = cliente.pedir(op="set", canales={"3": 50})
        comprobar(r["ok"] is False and r["error"]["codigo"] == "ocupado",
                  f"a move during the show is refused: {r}")

        # The board comes: the show starts.
        placa.encender()
        comprobar(servicio.dice("la placa responde: empieza"), "the show starts: "
                  + servicio.errores())
        comprobar("show\\x1B[2K.json" in servicio.errores() and "\x1b" not in servicio.errores(),
                  "the file's name is shown escaped: " + repr(servicio.errores()))
        comprobar(esperar(lambda: placa.mensajes_t() >= 20, 10),
                  f"the show moves the servos: {placa.mensajes_t()} T")

        # It goes, and comes back: the show goes on.
        placa.apagar()
        comprobar(servicio.dice("se perdió la placa"), "the loss is told: " + servicio.errores())
        time.sleep(1.5)
        comprobar(servicio.errores().count("se perdió la placa") == 1 and
                  servicio.errores().count("esperando") == 1,
                  "one line for the loss, none for its wait: " + servicio.errores())
        placa.encender()
        comprobar(servicio.dice("la placa responde de nuevo"), "it resumes: " + servicio.errores())
        comprobar(esperar(lambda: placa.mensajes_t() >= 20, 10),
                  f"the show moves the servos again: {placa.mensajes_t()} T")

        # The API's stop ends it at once; the board is free for moves, and for another show.
        r = cliente.pedir(id=9, op="stop")
        comprobar(r == {"id": 9, "ok": True, "detenida": True}, f"stop: {r}")
        comprobar(servicio.dice("secuencia detenida"), servicio.errores())
        hasta = placa.mensajes_t()
        time.sleep(0.5)
        comprobar(placa.mensajes_t() <= hasta + 1,
                  f"nothing after the stop: {placa.mensajes_t() - hasta} T more")
        r = cliente.pedir(op="set", canales={"3": 50})
        comprobar(r.get("ok") is True, f"a move between shows: {r}")
        comprobar(esperar(lambda: any(l.split()[1:] == ["S", "2", "50"] for l in placa.lineas()),
                          5), "the move reached the board")
        r = cliente.pedir(op="stop")
        comprobar(r["detenida"] is False, "nothing left to stop")
        cliente.s.sendall(json.dumps({"id": 10, "op": "play", "archivo": secuencia,
                                      "vueltas": 0}).encode() + b"\n")
        comprobar(esperar(lambda: placa.mensajes_t() >= hasta + 20, 10), "a client's show plays")

        # SIGTERM in the middle of that show.
        segundos, estado = servicio.terminar()
        print(f"serve --play: SIGTERM mid-show ended it in {segundos * 1000:.0f} ms", flush=True)
        comprobar(estado == 0 and segundos < TERMINA_EN,
                  f"SIGTERM mid-show: status {estado} after {segundos:.2f} s")
        comprobar(not os.path.exists(enchufe), "the socket is gone")
        cliente.cerrar()

        # A show of a finite number of turns ends by itself and serve goes on serving; SIGTERM
        # while the board is awaited ends it too.
        servicio = Servicio(cli, ["--config", conf, "serve", "--play", secuencia, "--loop", "1"],
                            entorno, dir)
        comprobar(servicio.dice("secuencia terminada"), "one turn ends: " + servicio.errores())
        comprobar(Cliente(enchufe).pedir(op="state")["reproduciendo"] is False, "and serve goes on")
        placa.apagar()
        comprobar(Cliente(enchufe).pedir(op="set", canales={"1": 9})["ok"] is False,
                  "a move to a board that went fails")
        servicio.terminar()
        servicio = Servicio(cli, ["--config", conf, "serve", "--play", secuencia], entorno, dir)
        comprobar(servicio.dice("esperando a la placa"), servicio.errores())
        # The API's stop ends a show that waits for its board, too: it never starts.
        cliente = Cliente(enchufe)
        r = cliente.pedir(op="stop")
        comprobar(r.get("detenida") is True, f"stop while the board is awaited: {r}")
        comprobar(servicio.dice("detenida antes de empezar"), servicio.errores())
        comprobar(cliente.pedir(op="state")["reproduciendo"] is False, "no show left")
        placa.encender()
        time.sleep(1.5)
        comprobar(placa.mensajes_t() == 0, f"a stopped show never starts: {placa.mensajes_t()} T")
        placa.apagar()
        cliente.cerrar()
        servicio.terminar()
        servicio = Servicio(cli, ["--config", conf, "serve", "--play", secuencia], entorno, dir)
        comprobar(servicio.dice("esperando a la placa"), servicio.errores())
        segundos, estado = servicio.terminar()
        comprobar(estado == 0 and segundos < TERMINA_EN and not os.path.exists(enchufe),
                  f"SIGTERM while waiting for the board: status {estado} after {segundos:.2f} s")


def main():
    if len(sys.argv) == 2:
        demo(sys.argv[1])
    else:
        funcion(sys.argv[1], sys.argv[2])
    return 1 if fallos else 0


if __name__ == "__main__":
    sys.exit(main())
