#pragma once

#include <QSerialPort>
#include <cstdint>
#include <map>
#include <string>

#include "links/configuracion_linea.h"
#include "links/control_serie.h"

namespace ktz::ui {

// The serial communications control over QSerialPort. Received bytes arrive through the Qt event
// loop (its read notifier), so a wait blocked in that loop wakes when data comes in. They are taken
// from QSerialPort as they come and kept up to kTopeRecibidos, the oldest dropped beyond it: bytes
// nobody asked for cost no memory however long they keep coming. Every failing member throws
// anfitrion::Falla with the system's description of the failure; a port another program holds says
// so in plain words.
class ControlSerieQt : public links::ControlSerie {
 public:
  // `puertos`: the device for port n, from the "Puertos" section of the settings (POSIX only).
  explicit ControlSerieQt(std::map<int, std::string> puertos = {});
  ~ControlSerieQt() override;

  void CommPort(std::int16_t puerto) override;
  void Settings(const std::string& configuracion) override;
  void InputLen(int longitud) override;
  bool PortOpen() const override;
  void PortOpen(bool abrir) override;
  void Output(const std::string& bytes) override;
  std::string Input() override;
  int InBufferCount() const override;
  int OutBufferCount() const override;

  // The device the current port number opens.
  std::string NombreDispositivo() const;
  // Replaces the "Puertos" map; it takes effect at the next opening.
  void FijarPuertos(std::map<int, std::string> puertos) { puertos_ = std::move(puertos); }

  // Received bytes kept for the link at most: far more than any answer.
  static constexpr std::size_t kTopeRecibidos = 4096;

 private:
  void Aplicar(const links::ConfiguracionLinea& linea);
  void ExigirAbierto() const;
  void Recoger() const;
  // Moves what QSerialPort holds into `recibidos_`, within its bound.
  void Tomar() const;
  void AlFallar(QSerialPort::SerialPortError error);

  mutable QSerialPort puerto_;
  std::map<int, std::string> puertos_;
  std::int16_t numero_ = 0;
  links::ConfiguracionLinea linea_;
  int longitudLectura_ = 0;
  std::string falla_;              // why the port was lost, for the members used after it
  mutable std::string recibidos_;  // received, not yet read, at most kTopeRecibidos
};

}  // namespace ktz::ui
