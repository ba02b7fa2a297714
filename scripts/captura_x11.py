#!/usr/bin/env python3
"""Saves what an X window shows as a PNG, with nothing but the X library and the standard library.

Usage: scripts/captura_x11.py WINDOW-ID OUTPUT.png   (on the display named by DISPLAY)
Exits 1 when the window cannot be read or shows a single colour (nothing drawn yet).
"""

import ctypes
import ctypes.util
import struct
import sys
import zlib


class XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
        ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
    ]


def desplazamiento(mascara):
    n = 0
    while mascara and not mascara & 1:
        mascara >>= 1
        n += 1
    return n


def capturar(ventana):
    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XGetImage.restype = ctypes.POINTER(XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                            ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_void_p] * 7
    x.XDestroyImage = None  # a macro; the image's own destroy function is not needed here
    pantalla = x.XOpenDisplay(None)
    if not pantalla:
        raise SystemExit("captura_x11: cannot open the display")
    raiz, px, py = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
    ancho, alto, borde, prof = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
    if not x.XGetGeometry(pantalla, ventana, ctypes.byref(raiz), ctypes.byref(px),
                          ctypes.byref(py), ctypes.byref(ancho), ctypes.byref(alto),
                          ctypes.byref(borde), ctypes.byref(prof)):
        raise SystemExit("captura_x11: no such window")
    zpixmap, todos = 2, (1 << 64) - 1
    imagen = x.XGetImage(pantalla, ventana, 0, 0, ancho.value, alto.value, todos, zpixmap)
    if not imagen:
        raise SystemExit("captura_x11: the window cannot be read")
    im = imagen.contents
    if im.bits_per_pixel != 32:
        raise SystemExit("captura_x11: %d bits per pixel are not handled" % im.bits_per_pixel)
    datos = ctypes.string_at(im.data, im.bytes_per_line * im.height)
    dr, dg, db = (desplazamiento(m) for m in (im.red_mask, im.green_mask, im.blue_mask))
    filas = []
    for y in range(im.height):
        fila = bytearray(b"\x00")
        linea = datos[y * im.bytes_per_line:y * im.bytes_per_line + 4 * im.width]
        for (p,) in struct.iter_unpack("<I", linea):
            fila += bytes(((p >> dr) & 255, (p >> dg) & 255, (p >> db) & 255))
        filas.append(bytes(fila))
    return im.width, im.height, filas


def png(ruta, ancho, alto, filas):
    def trozo(tipo, datos):
        return (struct.pack(">I", len(datos)) + tipo + datos +
                struct.pack(">I", zlib.crc32(tipo + datos) & 0xFFFFFFFF))
    cabecera = struct.pack(">IIBBBBB", ancho, alto, 8, 2, 0, 0, 0)
    with open(ruta, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + trozo(b"IHDR", cabecera) +
                trozo(b"IDAT", zlib.compress(b"".join(filas), 9)) + trozo(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    ancho, alto, filas = capturar(int(sys.argv[1], 0))
    if len(set(filas)) <= 1:
        raise SystemExit("captura_x11: the window shows nothing yet")
    png(sys.argv[2], ancho, alto, filas)
    print("saved %s (%dx%d)" % (sys.argv[2], ancho, alto))


if __name__ == "__main__":
    main()
