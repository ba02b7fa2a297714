#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "anfitrion/eventos.h"
#include "anfitrion/resultado.h"

namespace ktz::anfitrion {

// The local endpoint the panel serves its API on: a Unix socket on POSIX, a named pipe on
// Windows; the current user's alone, never reachable from the network. Each platform's library
// implements it over its event layer, so every client is served from the user-interface thread's
// loop: nothing here blocks and no thread is started per client.
//
// Connections are known by a number the server gives, never reused while the server lives.
class ServidorLocal {
 public:
  // What the server hears; every call on the user-interface thread, from inside the event loop.
  class Oyente {
   public:
    virtual ~Oyente() = default;
    // A client of the current user connected (others are closed before they are heard of).
    virtual void Conectada(int conexion) = 0;
    // Bytes the client sent, as they came: not cut at lines.
    virtual void Recibido(int conexion, std::string_view bytes) = 0;
    // The client went (hung up, or its connection failed). Not called after Cerrar.
    virtual void Cerrada(int conexion) = 0;
  };

  virtual ~ServidorLocal() = default;

  // Starts accepting; before this nothing is heard. `oyente` outlives the server.
  virtual void Escuchar(Oyente& oyente) = 0;
  // Queues `bytes` for the client and starts sending them without waiting. False when the
  // connection is gone or unknown (nothing queued).
  virtual bool Enviar(int conexion, std::string_view bytes) = 0;
  // Bytes queued for the client that it has not taken yet.
  virtual std::size_t PorEnviar(int conexion) const = 0;
  // Drops the connection at once, queued bytes or not. Safe for one already gone.
  virtual void Cerrar(int conexion) = 0;
  // Where clients reach it (a socket's path, a pipe's name), for messages.
  virtual std::string Direccion() const = 0;
};

// Why a local endpoint could not be served or reached.
struct FallaCanal {
  enum class Motivo {
    NadieEscucha,  // no endpoint, or one left by a panel that ended (the client's "no panel")
    YaServido,     // a live panel of this user already serves there
    Ajeno,         // the endpoint or its folder belongs to another user, or others may enter it
    Sistema,       // anything else; the description says what
  };
  Motivo motivo = Motivo::Sistema;
  std::string descripcion;  // the system's words, and the path or name concerned
};

// A client's connection to the panel, for the command-line tool. Its waits block in the event
// layer it was made with, so a tool waiting for an answer still takes Ctrl+C.
class ClienteLocal {
 public:
  virtual ~ClienteLocal() = default;
  // Hands `bytes` over whole, waiting in the event loop while the connection is full, until
  // `limite`. False when the connection failed or the deadline passed.
  virtual bool Enviar(std::string_view bytes, Instante limite) = 0;
  // Waits until at least one byte has come, the peer hung up or `limite` passes (or the program
  // is closing) and appends what came to `destino`. False once the connection has ended (nothing
  // more will come); true otherwise, having appended nothing when the deadline passed.
  virtual bool Recibir(std::string& destino, Instante limite) = 0;
};

}  // namespace ktz::anfitrion
