#pragma once

#include <memory>
#include <string>

#include "anfitrion/canal_local.h"
#include "plataforma/win32/vigilante.h"

namespace ktz::win32 {

// The endpoint of this user's panel: %KTZ_SERVO28_API% when set, else
// \\.\pipe\ktz-servo28-SID, SID being the current user's security id.
std::string DireccionPanel();

// Serves a named pipe at `direccion` from the loop of `eventos` (overlapped instances watched by
// `vigilante`): its security admits the current user only and remote clients are rejected. The
// first instance is created as the first (YaServido when a live panel holds the name; Ajeno when
// the name is held by a process of another user).
anfitrion::Resultado<std::unique_ptr<anfitrion::ServidorLocal>, anfitrion::FallaCanal> ServirLocal(
    anfitrion::Eventos& eventos, Vigilante& vigilante, const std::string& direccion);

// Connects to the panel at `direccion`: NadieEscucha when no pipe has the name; Ajeno when the
// server's process belongs to another user (it is never used).
anfitrion::Resultado<std::unique_ptr<anfitrion::ClienteLocal>, anfitrion::FallaCanal> ConectarLocal(
    anfitrion::Eventos& eventos, Vigilante& vigilante, const std::string& direccion);

}  // namespace ktz::win32
