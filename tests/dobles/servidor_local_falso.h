#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "anfitrion/canal_local.h"
#include "dobles/eventos_falsos.h"

namespace ktz::dobles {

// The panel's local endpoint in memory. The test plays the clients: it connects them, feeds their
// bytes (at once, or staged on the fake event loop to arrive during a wait), hangs them up and
// reads what the panel sent them. A client reads everything at once unless the test makes it stop
// reading: then what is sent piles up as pending (PorEnviar), as on a socket whose peer never
// reads, for the panel to notice.
class ServidorLocalFalso : public anfitrion::ServidorLocal {
 public:
  explicit ServidorLocalFalso(EventosFalsos& eventos) : eventos_(eventos) {}

  void Escuchar(Oyente& oyente) override { oyente_ = &oyente; }
  bool Enviar(int conexion, std::string_view bytes) override;
  std::size_t PorEnviar(int conexion) const override;
  void Cerrar(int conexion) override;
  std::string Direccion() const override { return "memoria:panel"; }

  // The test as clients.
  // A client connects: its number (the listener hears of it at once, if listening).
  int Conectar();
  // Bytes from the client, heard at once.
  void Alimentar(int conexion, std::string_view bytes);
  // The same, `retraso` from now on the fake clock.
  void AlimentarEn(std::chrono::microseconds retraso, int conexion, std::string bytes);
  // The client hangs up, at once or later.
  void Colgar(int conexion);
  void ColgarEn(std::chrono::microseconds retraso, int conexion);
  // Whether the client reads what it is sent (true at first); when it starts reading again it
  // takes everything pending.
  void Leer(int conexion, bool lee);

  // What the client has received (read) so far, and its complete lines, taken once.
  const std::string& Recibido(int conexion) const;
  std::vector<std::string> TomarLineas(int conexion);
  // Whether the panel closed the connection, and whether it is still open at all.
  bool CerradaPorPanel(int conexion) const;
  bool Abierta(int conexion) const;
  bool Escuchando() const { return oyente_ != nullptr; }
  // Sends refused (the connection gone or unknown).
  int EnviosRechazados() const { return rechazados_; }

 private:
  struct Conexion {
    std::string recibido;    // taken by the client
    std::size_t tomado = 0;  // of `recibido`, the bytes TomarLineas already gave
    std::string pendiente;   // sent, not yet taken
    bool lee = true;
    bool abierta = true;
    bool cerradaPorPanel = false;
  };
  Conexion& De(int conexion);
  const Conexion& De(int conexion) const;

  EventosFalsos& eventos_;
  Oyente* oyente_ = nullptr;
  std::map<int, Conexion> conexiones_;
  int siguiente_ = 1;
  int rechazados_ = 0;
};

}  // namespace ktz::dobles
