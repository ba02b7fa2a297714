#!/usr/bin/env python3
"""An MCP client's session with the real program over pipes, on the demo's virtual board.

Usage: mcp_demo.py ktz-servo28-cli
       mcp_demo.py --wine wine-run.sh ktz-servo28-cli.exe   (the Windows program, under Wine)

initialize, the tools listed, a channel moved and read back, a move outside the channel's limits
refused with the reason, a line that is not JSON answered with JSON-RPC's error; standard output
carries protocol only, and the end of standard input ends the program with 0; a client that
closes both pipes mid-playback stops it (natively).
"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading

fallos = []


def comprobar(cierto, que):
    if not cierto:
        fallos.append(que)
        print("FAIL:", que)


def main():
    wine = sys.argv[1] == "--wine"
    programa = sys.argv[3] if wine else sys.argv[1]
    correr = [sys.argv[2], programa] if wine else [programa]
    with tempfile.TemporaryDirectory() as dir:
        entorno = dict(os.environ)
        # Never another test's panel, nor the user's settings.
        entorno.update(XDG_RUNTIME_DIR=dir, KTZ_SERVO28_API=os.path.join(dir, "panel.sock"),
                       XDG_CONFIG_HOME=os.path.join(dir, "config"),
                       XDG_CACHE_HOME=os.path.join(dir, "cache"))
        conf = os.path.join(dir, "Conf.ini")
        with open(conf, "w") as f:
            f.write("[Canales]\nNombre5=codo\nMinimo5=20\nMaximo5=180\n")
        # Wine sees this machine's files on drive Z:.
        conf_programa = "Z:" + conf.replace("/", "\\") if wine else conf
        proc = subprocess.Popen(correr + ["--demo", "--config", conf_programa, "mcp"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=entorno)
        # A hung program fails the test instead of holding it.
        reloj = threading.Timer(60, proc.kill)
        reloj.start()
        errores = []
        lector = threading.Thread(target=lambda: errores.append(proc.stderr.read()))
        lector.start()

        def enviar(texto):
            proc.stdin.write(texto.encode() + b"\n")
            proc.stdin.flush()

        def pedir(id, metodo, params=None):
            mensaje = {"jsonrpc": "2.0", "id": id, "method": metodo}
            if params is not None:
                mensaje["params"] = params
            enviar(json.dumps(mensaje))
            linea = proc.stdout.readline()
            respuesta = json.loads(linea)  # anything but a protocol line fails here
            comprobar(respuesta.get("id") == id, f"answer to {metodo} carries id {id}: {linea!r}")
            return respuesta

        def llamar(id, herramienta, argumentos):
            return pedir(id, "tools/call", {"name": herramienta, "arguments": argumentos})["result"]

        r = pedir(1, "initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                    "clientInfo": {"name": "mcp_demo", "version": "1"}})
        comprobar(r["result"]["protocolVersion"] == "2025-06-18", "protocol version")
        comprobar("tools" in r["result"]["capabilities"], "tools capability")
        enviar(json.dumps({"jsonrpc": "2.0", "method": "notifications/initialized"}))

        herramientas = {h["name"]: h for h in pedir(2, "tools/list")["result"]["tools"]}
        comprobar({"read_positions", "move_channels", "move_all", "save_pose", "load_pose",
                   "play_sequence", "stop", "board_state"} <= set(herramientas),
                  f"tools listed: {sorted(herramientas)}")
        comprobar('channel 5 "codo": 20-180' in herramientas["move_channels"]["description"],
                  "move_channels names channel 5's limits")

        r = llamar(3, "move_channels", {"positions": {"codo": 170, "6": 40}})
        comprobar(r["isError"] is False, f"move within the limits: {r}")
        r = llamar(4, "read_positions", {"channels": [5, 6]})
        leidas = json.loads(r["content"][0]["text"])
        comprobar([p["posicion"] for p in leidas["posiciones"]] == [170, 40],
                  f"positions read back: {leidas}")
        comprobar(leidas["demo"] is True, "the demo says so")

        r = llamar(5, "move_channels", {"positions": {"5": 200}})
        comprobar(r["isError"] is True and "180" in r["content"][0]["text"],
                  f"a move past the maximum refused with the reason: {r}")
        r = llamar(6, "read_positions", {"channels": ["codo"]})
        comprobar(json.loads(r["content"][0]["text"])["posiciones"][0]["posicion"] == 170,
                  "nothing moved after the refusal")

        enviar("{esto no es json")
        r = json.loads(proc.stdout.readline())
        comprobar(r["error"]["code"] == -32700, f"parse error: {r}")

        proc.stdin.close()
        resto = proc.stdout.read()
        estado = proc.wait()
        reloj.cancel()
        lector.join()
        comprobar(resto == b"", f"nothing more on standard output: {resto!r}")
        comprobar(estado == 0, f"end of input ends with 0, not {estado}; stderr: {errores}")

        if wine:
            return 1 if fallos else 0  # POSIX signals: not the Windows program's
        # A client that goes mid-playback (both its pipes closed) ends the session: the playback
        # stops with it instead of going on with nobody to answer. A client that only closes its
        # input is still answered (the requests piped before it are served whole).
        secuencia = os.path.join(dir, "vaiven.json")
        with open(secuencia, "w") as f:
            json.dump({"formato": "ktz-servo28-secuencia", "version": 1,
                       "pasos": [{"posiciones": [60] * 28, "duracion": 0.5},
                                 {"posiciones": [200] * 28, "duracion": 0.5}]}, f)
        proc = subprocess.Popen([programa, "--demo", "mcp"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=entorno)
        proc.stdin.write((json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {
            "name": "play_sequence", "arguments": {"file": secuencia, "loops": 1000}}}) +
            "\n").encode())
        proc.stdin.flush()
        try:
            proc.wait(timeout=1.5)
            comprobar(False, "a 1000-loop playback still plays before the client goes")
        except subprocess.TimeoutExpired:
            pass
        proc.stdout.close()
        proc.stdin.close()
        try:
            estado = proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            estado = None
        comprobar(estado is not None, "the playback stopped once the client closed both pipes")

        # Waiting for the next message, Ctrl+C ends it at once, as 128 + SIGINT.
        proc = subprocess.Popen([programa, "--demo", "mcp"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=entorno)
        proc.stdin.write(b'{"jsonrpc":"2.0","id":1,"method":"ping"}\n')
        proc.stdin.flush()
        comprobar(json.loads(proc.stdout.readline())["result"] == {}, "ping answered")
        proc.send_signal(signal.SIGINT)
        try:
            estado = proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            estado = None
        comprobar(estado == 128 + signal.SIGINT, f"Ctrl+C while waiting: {estado}")

    return 1 if fallos else 0


if __name__ == "__main__":
    sys.exit(main())
