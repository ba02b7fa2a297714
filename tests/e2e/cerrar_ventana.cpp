// Asks an X11 window to close, as a window manager's close box does (WM_DELETE_WINDOW), so a test
// can close the panel the way a user would without a window manager running.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WINDOW-ID\n", argv[0]);
    return 2;
  }
  Display* pantalla = XOpenDisplay(nullptr);
  if (pantalla == nullptr) {
    std::fprintf(stderr, "cerrar_ventana: cannot open the display\n");
    return 1;
  }
  const Window ventana = std::strtoul(argv[1], nullptr, 0);
  XEvent evento{};
  evento.xclient.type = ClientMessage;
  evento.xclient.window = ventana;
  evento.xclient.message_type = XInternAtom(pantalla, "WM_PROTOCOLS", False);
  evento.xclient.format = 32;
  evento.xclient.data.l[0] = static_cast<long>(XInternAtom(pantalla, "WM_DELETE_WINDOW", False));
  evento.xclient.data.l[1] = CurrentTime;
  const Status enviado = XSendEvent(pantalla, ventana, False, NoEventMask, &evento);
  XSync(pantalla, False);
  XCloseDisplay(pantalla);
  return enviado != 0 ? 0 : 1;
}
