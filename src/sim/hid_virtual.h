#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "links/hid/plataforma.h"

namespace ktz::sim {

class Controlador;

// Report lengths as Windows counts them: the longest report plus the report-number byte.
struct Longitudes {
  std::uint16_t entrada = 65;
  std::uint16_t salida = 65;
};

// An in-process HID stack that presents, in the order they were added, virtual controllers and
// interfaces of other kinds, so the USB link runs against it exactly as against the platform's.
// Every switch can be thrown while the link holds handles. Handles, lists and preparsed data may
// outlive the platform; the controllers must outlive every handle opened on them.
class PlataformaHidVirtual : public links::hid::Plataforma {
 public:
  using Id = int;

  PlataformaHidVirtual();
  ~PlataformaHidVirtual() override;

  Id AgregarControlador(Controlador& controlador, Longitudes longitudes = {});
  // A HID interface of some other product.
  Id AgregarOtroDispositivo(std::uint16_t vendedor, std::uint16_t producto,
                            Longitudes longitudes = {});
  // Listed, but opening it fails (another program holds it exclusively).
  Id AgregarNoSeAbre();
  // Listed, but its details (its device path) cannot be read.
  Id AgregarSinDetalles();
  // Opens, but its vendor and product cannot be read.
  Id AgregarSinAtributos();

  // Opening the interface fails for `motivo` (SinPermiso: a node this user may not open; EnUso:
  // another program holds it) until called with nothing.
  void NegarApertura(Id id, std::optional<links::Motivo> motivo);
  void FallarEscrituras(Id id, bool fallar);
  void FallarLecturas(Id id, bool fallar);
  // Reads that may wait at all wait past their limit, as on a platform that overruns it: until a
  // report comes, the interface goes, or the handle is given up (at most kEsperaSinLimite).
  void LecturasSinLimite(Id id, bool sinLimite);
  static constexpr std::chrono::seconds kEsperaSinLimite{30};
  // The interface vanishes: open handles fail every write and read from now on, new lists miss it.
  void Desenchufar(Id id);
  // It is present again, for new lists and new handles; handles from before stay dead.
  void Enchufar(Id id);
  // The platform cannot make a list at all.
  void FallarListado(bool fallar);
  // An input report (report number first) that every open handle of the interface receives.
  void EncolarReporte(Id id, std::vector<std::uint8_t> reporte);

  std::string Ruta(Id id) const;
  // Every output report the interface accepted, whole, report number first (the latest ones only
  // after ConservarEscritos).
  std::vector<std::vector<std::uint8_t>> ReportesEscritos(Id id) const;
  // Keeps only the latest `maximo` reports written to each interface, so a stack that serves for
  // hours holds bounded memory.
  void ConservarEscritos(std::size_t maximo);
  // Writes tried on the interface, accepted or not.
  int EscriturasIntentadas(Id id) const;

  // What is alive right now, so tests can prove that nothing leaks.
  int HandlesAbiertos() const;
  int ListasVivas() const;
  int DatosPreparadosVivos() const;
  // Lists made since construction: each search of the link makes one.
  int ListadosHechos() const;
  // Handles given up (Interrumpir) since construction.
  int HandlesAbandonados() const;

  std::unique_ptr<links::hid::ListaInterfaces> ListarInterfaces() override;
  links::Resultado<std::unique_ptr<links::hid::Dispositivo>> Abrir(
      const std::string& ruta) override;

  struct Estado;

 private:
  Id Agregar(int tipo, std::uint16_t vendedor, std::uint16_t producto, Longitudes longitudes,
             Controlador* controlador);

  std::shared_ptr<Estado> estado_;
};

}  // namespace ktz::sim
