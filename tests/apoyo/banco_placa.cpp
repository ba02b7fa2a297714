/*
 * Test bench for a virtual controller. It registers the controller on the virtual HID platform,
 * builds the settings functions over the temporary folder, and makes the fake serial port's writes
 * reach the controller's serial answers. The other methods read and write the settings file in
 * that folder, filter the controller's log of received messages by link, and build position lists
 * for the tests.
 */
#include "apoyo/banco_placa.h"

#include <fstream>
#include <sstream>

#include "protocol/comandos.h"
#include "settings/perfil.h"

namespace ktz::pruebas {

BancoPlaca::BancoPlaca() : idPlaca(hid.AgregarControlador(placa)) {
  funciones = std::make_unique<settings::Funciones>(carpeta.Ruta().string(), eventos);
  // The controller on the serial line: each message it hears is answered through the fake
  // control, piece by piece, at the virtual times its answer takes.
  serie.alEscribir = [this](const std::string& bytes) {
    // One write may hold part of a message or several; the parser keeps a partial one for later
    // and returns only complete messages.
    const auto mensajes =
        analizador_.Agregar({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    for (const auto& mensaje : mensajes) {
      // Each piece is received at the running sum of pauses, which restarts at zero for every
      // message: pauses of 2 ms and 3 ms put the two pieces at 2 ms and 5 ms.
      std::chrono::microseconds cuando{0};
      for (const auto& trozo : placa.AtenderSerie(mensaje).trozos) {
        cuando += trozo.pausa;
        serie.Recibir(cuando, std::string(trozo.bytes.begin(), trozo.bytes.end()));
      }
    }
  };
}

void BancoPlaca::EscribirConf(const std::string& contenido) {
  std::ofstream(carpeta.Ruta() / settings::kArchivoConfiguracion) << contenido;
}

bool BancoPlaca::ExisteConf() const {
  return std::filesystem::exists(carpeta.Ruta() / settings::kArchivoConfiguracion);
}

std::string BancoPlaca::LeerConf() const {
  std::ifstream archivo(carpeta.Ruta() / settings::kArchivoConfiguracion);
  std::stringstream texto;
  texto << archivo.rdbuf();
  return texto.str();
}

std::string BancoPlaca::ValorConf(const std::string& clave) const {
  return settings::LeerPerfil((carpeta.Ruta() / settings::kArchivoConfiguracion).string(),
                              settings::kSeccion, clave, "<none>", 255);
}

std::vector<std::vector<std::uint8_t>> BancoPlaca::Recibidos(sim::Enlace enlace,
                                                             std::size_t desde) const {
  std::vector<std::vector<std::uint8_t>> bytes;
  // `desde` indexes the whole log of both links, not just this link; a `desde` past the end gives
  // nothing.
  const auto todos = placa.registro().Mensajes();
  for (std::size_t i = desde; i < todos.size(); ++i) {
    if (todos[i].enlace == enlace) bytes.push_back(todos[i].bytes);
  }
  return bytes;
}

std::string BancoPlaca::Letras(sim::Enlace enlace, std::size_t desde) const {
  std::string letras;
  const auto todos = placa.registro().Mensajes();
  for (std::size_t i = desde; i < todos.size(); ++i) {
    // Only each message's first byte is taken; at(0) throws on an empty message.
    if (todos[i].enlace == enlace) letras += static_cast<char>(todos[i].bytes.at(0));
  }
  return letras;
}

void BancoPlaca::FijarPosiciones(const std::vector<int>& posiciones) {
  for (int i = 0; i < sim::kCanales; ++i) {
    // at() throws when fewer than sim::kCanales positions are given; each value is cast to a byte,
    // so 256 becomes 0.
    placa.FijarPosicion(i, static_cast<std::uint8_t>(posiciones.at(static_cast<std::size_t>(i))));
  }
}

std::vector<int> PosicionesDistintas(int base) {
  std::vector<int> p;
  for (int i = 0; i < protocol::kCanales; ++i) p.push_back(base + i);
  return p;
}

std::vector<std::vector<std::uint8_t>> Lecturas28(std::vector<std::vector<std::uint8_t>> antes) {
  for (int i = 0; i < protocol::kCanales; ++i) antes.push_back({'P', static_cast<std::uint8_t>(i)});
  return antes;
}

}  // namespace ktz::pruebas
