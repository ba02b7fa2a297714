#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "anfitrion/canal_local.h"
#include "dobles/eventos_falsos.h"
#include "dobles/servidor_local_falso.h"

namespace ktz::dobles {

// A client of the panel's API in memory: its bytes reach the listener of a ServidorLocalFalso (an
// ApiLocal) as events of the fake loop, and its waits block in that loop, so the panel and the
// tool under test run on one virtual clock, as they would on two ends of a socket. Connects when
// made; hangs up when destroyed.
class ClienteLocalMemoria : public anfitrion::ClienteLocal {
 public:
  ClienteLocalMemoria(ServidorLocalFalso& servidor, EventosFalsos& eventos);
  ~ClienteLocalMemoria() override;
  ClienteLocalMemoria(const ClienteLocalMemoria&) = delete;
  ClienteLocalMemoria& operator=(const ClienteLocalMemoria&) = delete;

  bool Enviar(std::string_view bytes, anfitrion::Instante limite) override;
  bool Recibir(std::string& destino, anfitrion::Instante limite) override;

  int Conexion() const { return conexion_; }
  // Hangs up now, as a client that ends.
  void Colgar();

 private:
  ServidorLocalFalso& servidor_;
  EventosFalsos& eventos_;
  int conexion_;
  std::size_t leido_ = 0;  // of what the server sent, the bytes already handed over
};

}  // namespace ktz::dobles
