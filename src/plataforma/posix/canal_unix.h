#pragma once

#include <memory>
#include <string>

#include "anfitrion/canal_local.h"
#include "plataforma/posix/fuente_posix.h"

namespace ktz::cli {

// The endpoint of this user's panel: $KTZ_SERVO28_API when set, else
// $XDG_RUNTIME_DIR/ktz-servo28/panel.sock, else /tmp/ktz-servo28-UID/panel.sock.
std::string DireccionPanel();

// Serves a Unix socket at `direccion`, from the loop of `eventos`. Makes its folder (mode 0700)
// when missing; refuses a folder or socket that another user owns, or a folder others may enter
// (Ajeno); replaces a socket that nobody listens on (a panel that crashed); leaves alone one a
// live panel serves (YaServido). The socket is mode 0600, and a client of another user id is
// closed before the server hears of it.
anfitrion::Resultado<std::unique_ptr<anfitrion::ServidorLocal>, anfitrion::FallaCanal> ServirLocal(
    EventosDescriptores& eventos, const std::string& direccion);

// Connects to the panel at `direccion`: NadieEscucha when nothing serves there (no socket, or a
// stale one); Ajeno when the socket or its folder belongs to another user (it is never used).
anfitrion::Resultado<std::unique_ptr<anfitrion::ClienteLocal>, anfitrion::FallaCanal> ConectarLocal(
    EventosDescriptores& eventos, const std::string& direccion);

}  // namespace ktz::cli
