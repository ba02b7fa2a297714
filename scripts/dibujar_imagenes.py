#!/usr/bin/env python3
"""Draws the panel's two pictures and writes them without any imaging library:

  placa.gif   200 x 180, the controller board shown on the main window (GIF87a, own LZW encoder),
              for the Qt panel
  placa.bmp   the same picture as a 16-colour Windows bitmap, for the Win32 panel
  icono.ico   16 x 16, 16 colours, four vertical faders (the window's icon), for both

Usage: scripts/dibujar_imagenes.py [output directory]
  With a directory, every file goes there; without one, each front end's files go to its own
  resources (src/ui/qt/recursos, src/ui/win32/recursos).
"""

import os
import struct
import sys

# ---------------------------------------------------------------------------------------------
# A 16-colour palette shared by both pictures.
PALETA = [
    (0, 0, 0),  # 0 black
    (0, 96, 40),  # 1 board green
    (0, 128, 56),  # 2 light board green
    (200, 170, 60),  # 3 gold pads
    (40, 40, 40),  # 4 chip black
    (192, 192, 192),  # 5 light grey
    (128, 128, 128),  # 6 grey
    (255, 255, 255),  # 7 white
    (170, 30, 30),  # 8 red
    (230, 200, 40),  # 9 yellow
    (30, 60, 160),  # 10 blue
    (110, 70, 30),  # 11 brown
    (0, 60, 24),  # 12 dark green (tracks)
    (220, 220, 220),  # 13 silver
    (90, 90, 90),  # 14 dark grey
    (255, 140, 0),  # 15 orange
]


class Lienzo:
    def __init__(self, ancho, alto, fondo):
        self.ancho, self.alto = ancho, alto
        self.px = [[fondo] * ancho for _ in range(alto)]

    def punto(self, x, y, c):
        if 0 <= x < self.ancho and 0 <= y < self.alto:
            self.px[y][x] = c

    def rect(self, x, y, w, h, c):
        for j in range(y, y + h):
            for i in range(x, x + w):
                self.punto(i, j, c)

    def marco(self, x, y, w, h, c):
        for i in range(x, x + w):
            self.punto(i, y, c)
            self.punto(i, y + h - 1, c)
        for j in range(y, y + h):
            self.punto(x, j, c)
            self.punto(x + w - 1, j, c)

    def circulo(self, cx, cy, r, c):
        for j in range(cy - r, cy + r + 1):
            for i in range(cx - r, cx + r + 1):
                if (i - cx) ** 2 + (j - cy) ** 2 <= r * r:
                    self.punto(i, j, c)


# A 3 x 5 font, just for the few letters printed on the board.
FUENTE = {
    "K": ["101", "101", "110", "101", "101"],
    "T": ["111", "010", "010", "010", "010"],
    "Z": ["111", "001", "010", "100", "111"],
    "S": ["111", "100", "111", "001", "111"],
    "E": ["111", "100", "110", "100", "111"],
    "R": ["110", "101", "110", "101", "101"],
    "V": ["101", "101", "101", "101", "010"],
    "O": ["111", "101", "101", "101", "111"],
    "U": ["101", "101", "101", "101", "111"],
    "B": ["110", "101", "110", "101", "110"],
    "2": ["111", "001", "111", "100", "111"],
    "8": ["111", "101", "111", "101", "111"],
    "3": ["111", "001", "111", "001", "111"],
    "-": ["000", "000", "111", "000", "000"],
    " ": ["000", "000", "000", "000", "000"],
}


def texto(l, x, y, cadena, c, escala=1):
    for letra in cadena:
        for fila, bits in enumerate(FUENTE[letra]):
            for col, b in enumerate(bits):
                if b == "1":
                    l.rect(x + col * escala, y + fila * escala, escala, escala, c)
        x += 4 * escala


def dibujar_placa():
    l = Lienzo(200, 180, 7)
    # The board with rounded-off corners and mounting holes.
    l.rect(4, 4, 192, 172, 1)
    l.marco(4, 4, 192, 172, 12)
    for cx, cy in ((11, 11), (188, 11), (11, 168), (188, 168)):
        l.circulo(cx, cy, 4, 3)
        l.circulo(cx, cy, 2, 7)
    # Tracks.
    for k in range(14):
        y = 70 + k * 4
        l.rect(60, y, 80, 1, 12)
    for k in range(10):
        l.rect(30 + k * 14, 48, 1, 20, 12)
    # Two rows of 14 three-pin servo headers (signal, +, -) along the top and bottom edges.
    for fila, y0 in enumerate((16, 140)):
        for k in range(14):
            x0 = 14 + k * 12
            l.rect(x0, y0, 9, 24, 4)
            for p, c in enumerate((9, 8, 0)):
                l.rect(x0 + 3, y0 + 2 + p * 8, 3, 4, 3 if fila == 0 else 3)
                l.punto(x0 + 4, y0 + 3 + p * 8, c)
    # The microcontroller: a 40-pin package.
    l.rect(64, 72, 72, 22, 4)
    for k in range(20):
        l.rect(66 + k * 3 + k // 4, 69, 2, 3, 13)
        l.rect(66 + k * 3 + k // 4, 94, 2, 3, 13)
    l.circulo(69, 83, 2, 14)
    texto(l, 78, 80, "KTZ-SERVO 28", 5)
    # The USB socket on the left edge and the DB9 serial connector on the right.
    l.rect(0, 98, 22, 18, 13)
    l.marco(0, 98, 22, 18, 6)
    l.rect(4, 104, 14, 6, 14)
    l.rect(170, 92, 30, 30, 6)
    l.rect(174, 96, 22, 22, 13)
    for k in range(5):
        l.circulo(178 + k * 4, 103, 1, 3)
    for k in range(4):
        l.circulo(180 + k * 4, 111, 1, 3)
    # Crystal, capacitors, a voltage regulator and the power terminal.
    l.rect(146, 76, 14, 6, 13)
    l.marco(146, 76, 14, 6, 6)
    for k in range(4):
        l.circulo(36 + k * 9, 112, 3, 10)
    l.rect(90, 104, 16, 12, 4)
    l.rect(93, 116, 2, 5, 13)
    l.rect(97, 116, 2, 5, 13)
    l.rect(101, 116, 2, 5, 13)
    l.rect(120, 104, 20, 14, 10)
    l.rect(123, 108, 5, 6, 13)
    l.rect(132, 108, 5, 6, 13)
    # Status LED and the board's name in silk-screen white.
    l.circulo(158, 58, 3, 8)
    l.circulo(158, 58, 1, 15)
    texto(l, 30, 50, "USB", 7)
    texto(l, 170, 126, "RS232", 7)
    texto(l, 26, 124, "KTZ", 7, escala=2)
    return l


def dibujar_icono():
    l = Lienzo(16, 16, 5)
    l.marco(0, 0, 16, 16, 6)
    # Four fader slots with their knobs at different heights.
    for k, knob in enumerate((4, 9, 6, 11)):
        x = 2 + k * 3 + (1 if k > 1 else 0)
        l.rect(x + 1, 2, 1, 12, 0)
        l.rect(x, knob, 3, 3, 10)
        l.rect(x, knob + 1, 3, 1, 7)
    return l


# ---------------------------------------------------------------------------------------------
# GIF87a writer with its own variable-width LZW encoder.
def lzw(indices, bits_minimos):
    clear = 1 << bits_minimos
    fin = clear + 1
    salida = bytearray()
    acumulado = 0
    ocupados = 0
    ancho = bits_minimos + 1

    def emitir(codigo):
        nonlocal acumulado, ocupados
        acumulado |= codigo << ocupados
        ocupados += ancho
        while ocupados >= 8:
            salida.append(acumulado & 0xFF)
            acumulado >>= 8
            ocupados -= 8

    def tabla_nueva():
        return {(i,): i for i in range(clear)}

    tabla = tabla_nueva()
    siguiente = fin + 1
    emitir(clear)
    actual = (indices[0],)
    for ind in indices[1:]:
        candidato = actual + (ind,)
        if candidato in tabla:
            actual = candidato
            continue
        emitir(tabla[actual])
        if siguiente < 4096:
            tabla[candidato] = siguiente
            siguiente += 1
            if siguiente > (1 << ancho) and ancho < 12:
                ancho += 1
        else:
            emitir(clear)
            tabla = tabla_nueva()
            siguiente = fin + 1
            ancho = bits_minimos + 1
        actual = (ind,)
    emitir(tabla[actual])
    emitir(fin)
    if ocupados:
        salida.append(acumulado & 0xFF)
    return bytes(salida)


def escribir_gif(ruta, lienzo):
    w, h = lienzo.ancho, lienzo.alto
    datos = bytearray(b"GIF87a")
    datos += struct.pack("<HHBBB", w, h, 0x80 | (3 << 4) | 3, 0, 0)  # 16-entry global table
    for r, g, b in PALETA:
        datos += bytes((r, g, b))
    datos += b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0)
    bits_minimos = 4
    datos.append(bits_minimos)
    comprimido = lzw([c for fila in lienzo.px for c in fila], bits_minimos)
    for i in range(0, len(comprimido), 255):
        trozo = comprimido[i : i + 255]
        datos.append(len(trozo))
        datos += trozo
    datos += b"\x00\x3b"
    with open(ruta, "wb") as f:
        f.write(datos)


def escribir_ico(ruta, lienzo):
    """A single 16 x 16 image at 4 bits per pixel (16 colours), as Windows icons store it."""
    w, h = lienzo.ancho, lienzo.alto
    xor = bytearray()
    for fila in reversed(lienzo.px):  # bottom-up rows
        for i in range(0, w, 2):
            xor.append((fila[i] << 4) | fila[i + 1])
    mascara = bytes(4 * h)  # 1-bit AND mask, rows padded to 32 bits: fully opaque
    paleta = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETA)
    cabecera = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 4, 0, len(xor) + len(mascara), 0, 0,
                           16, 0)
    imagen = cabecera + paleta + bytes(xor) + mascara
    directorio = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", w, h, 16, 0, 1, 4,
                                                            len(imagen), 6 + 16)
    with open(ruta, "wb") as f:
        f.write(directorio + imagen)


def escribir_bmp(ruta, lienzo):
    """A bottom-up bitmap at 4 bits per pixel with the shared palette, as a BITMAP resource takes it."""
    w, h = lienzo.ancho, lienzo.alto
    por_fila = ((w * 4 + 31) // 32) * 4
    pixeles = bytearray()
    for fila in reversed(lienzo.px):
        linea = bytearray()
        for i in range(0, w, 2):
            derecho = fila[i + 1] if i + 1 < w else 0
            linea.append((fila[i] << 4) | derecho)
        linea += bytes(por_fila - len(linea))
        pixeles += linea
    paleta = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETA)
    cabecera = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 4, 0, len(pixeles), 3780, 3780, 16, 0)
    inicio = 14 + len(cabecera) + len(paleta)
    archivo = struct.pack("<2sIHHI", b"BM", inicio + len(pixeles), 0, 0, inicio)
    with open(ruta, "wb") as f:
        f.write(archivo + cabecera + paleta + bytes(pixeles))


def main():
    recursos = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "ui")
    if len(sys.argv) > 1:
        qt = win32 = sys.argv[1]
    else:
        qt, win32 = os.path.join(recursos, "qt", "recursos"), os.path.join(recursos, "win32", "recursos")
    placa, icono = dibujar_placa(), dibujar_icono()
    for destino in (qt, win32):
        os.makedirs(destino, exist_ok=True)
        escribir_ico(os.path.join(destino, "icono.ico"), icono)
    escribir_gif(os.path.join(qt, "placa.gif"), placa)
    escribir_bmp(os.path.join(win32, "placa.bmp"), placa)


if __name__ == "__main__":
    main()
