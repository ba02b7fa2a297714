#!/usr/bin/env python3
"""A script's client of the panel's local API, standard library only.

Usage: cliente_api.py SOCKET REQUEST_JSON...
Sends each request (an "id" is added) and prints each answer as one JSON line; exit 1 when the
panel cannot be reached or an answer does not come within 10 s.
"""
import json
import socket
import sys


def main():
    ruta, peticiones = sys.argv[1], sys.argv[2:]
    con = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    con.settimeout(10)
    con.connect(ruta)
    archivo = con.makefile("rwb")
    for n, texto in enumerate(peticiones, 1):
        peticion = json.loads(texto)
        peticion["id"] = n
        archivo.write((json.dumps(peticion) + "\n").encode())
        archivo.flush()
        while True:
            linea = archivo.readline()
            if not linea:
                sys.exit("the panel closed the connection")
            respuesta = json.loads(linea)
            if respuesta.get("id") == n:  # events skipped
                print(json.dumps(respuesta))
                break


if __name__ == "__main__":
    main()
