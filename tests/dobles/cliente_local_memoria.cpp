/*
 * Carries a client's bytes to one fake server connection as events of the fake loop and reads back
 * what the server wrote there, blocking in that loop until new bytes come, the connection closes
 * or the deadline passes; a read offset into the server's growing output keeps each byte handed
 * over once.
 */
#include "dobles/cliente_local_memoria.h"

namespace ktz::dobles {

ClienteLocalMemoria::ClienteLocalMemoria(ServidorLocalFalso& servidor, EventosFalsos& eventos)
    : servidor_(servidor), eventos_(eventos), conexion_(servidor.Conectar()) {}

ClienteLocalMemoria::~ClienteLocalMemoria() {
  // Colgar checks the connection first, so destroying a client that already hung up does not hang
  // up twice.
  Colgar();
}

void ClienteLocalMemoria::Colgar() {
  if (servidor_.Abierta(conexion_)) servidor_.Colgar(conexion_);
}

// The deadline is not used: sending fails only once the connection is closed.
bool ClienteLocalMemoria::Enviar(std::string_view bytes, anfitrion::Instante) {
  if (!servidor_.Abierta(conexion_)) return false;
  // Heard by the panel from its event loop, as a socket's bytes are, never inside this call.
  servidor_.AlimentarEn(std::chrono::microseconds(0), conexion_, std::string(bytes));
  return true;
}

// The server keeps all it sent on this connection in one growing string, and leido_ marks how much
// of it was taken: with 10 bytes received and leido_ at 4, six are appended and leido_ becomes 10.
// New bytes are handed over even after a hangup; false comes only when the connection is closed
// with nothing new, while a deadline reached on an open connection returns true with nothing
// appended.
bool ClienteLocalMemoria::Recibir(std::string& destino, anfitrion::Instante limite) {
  const auto hay = [this] { return servidor_.Recibido(conexion_).size() > leido_; };
  anfitrion::EsperarHasta(
      eventos_, [&] { return hay() || !servidor_.Abierta(conexion_); }, limite);
  if (hay()) {
    const std::string& todo = servidor_.Recibido(conexion_);
    destino.append(todo, leido_, std::string::npos);
    leido_ = todo.size();
    return true;
  }
  return servidor_.Abierta(conexion_);
}

}  // namespace ktz::dobles
