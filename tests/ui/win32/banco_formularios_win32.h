#pragma once

// What the Win32 forms' tests share: the main window on the fake event layer and a scripted serial
// control, so every exchange is deterministic, and the checks of a form against its layout table.
// The windows need a display (the tests run through wine-x11.sh).

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apoyo/directorio_temporal.h"
#include "dobles/control_serie_falso.h"
#include "dobles/eventos_falsos.h"
#include "dobles/mandos_falsos.h"
#include "panel/disposicion.h"
#include "poses/pose.h"
#include "settings/funciones.h"
#include "settings/variables.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"
#include "ui/win32/formulario_win32.h"
#include "ui/win32/frm_canales_win32.h"
#include "ui/win32/frm_main_win32.h"
#include "ui/win32/frm_puerto_win32.h"

namespace ktz::prueba::formularios {

using namespace std::chrono_literals;
using ktz::panel::Celda;
using ktz::panel::ColumnaCanal;
using ktz::panel::Control;
using ktz::panel::Formulario;
using ktz::panel::Tipo;
using ktz::win32::FormularioWin32;
using ktz::win32::FrmCanalesWin32;
using ktz::win32::FrmMainWin32;
using ktz::win32::FrmPuertoWin32;

std::string Texto(HWND ventana);
int PosicionDe(HWND deslizador);
bool Habilitado(HWND control);

// Every form laid out from its table, checked against that table.
void ComprobarDisposicion(const FormularioWin32& f, const Formulario& tabla);

// Every text of a form's controls fits the room its control leaves it, measured with the control's
// own font, and is drawn inside its box.
void ComprobarQueCaben(const FormularioWin32& f, const Formulario& tabla);

// The event loop, timers included, until `hecho` or 5 s of real time: the batches' timer is real.
bool BombearHasta(const std::function<bool()>& hecho);

std::string Mensaje(std::initializer_list<int> bytes);

class FormulariosWin32 : public ::testing::Test {
 protected:
  FormulariosWin32() {
    ktz::prueba::GuardarBytes(carpeta.Archivo("Conf.ini"),
                              "[Settings]\nModo=0\nPuerto=2\nBaudios=19200\n");
    // The board behind the scripted port: channel c stands at 100 + c; "I" and "A" are
    // acknowledged.
    puerto.alEscribir = [this](const std::string& e) {
      if (e[0] == 'P') puerto.Recibir(200us, std::string{static_cast<char>(100 + e[1]), '\r'});
      if (e[0] == 'I' || e[0] == 'A') puerto.Recibir(200us, "OK\r");
    };
    hid.AgregarControlador(placa);
  }

  HWND Control(std::string_view nombre, int indice = -1) {
    return ventana.Formulario().Control(nombre, indice);
  }
  void Desplazar(int indice, int codigo, int posicion = 0) {
    SendMessageW(ventana.Ventana(), WM_VSCROLL, MAKEWPARAM(codigo, posicion),
                 reinterpret_cast<LPARAM>(Control("VS1", indice)));
  }
  void Pulsar(HWND boton) { SendMessageW(boton, BM_CLICK, 0, 0); }
  // What was written to the port since the last look.
  std::vector<std::string> Escritos() {
    std::vector<std::string> nuevos(puerto.escritos.begin() + static_cast<long>(vistos_),
                                    puerto.escritos.end());
    vistos_ = puerto.escritos.size();
    return nuevos;
  }
  void Cargar() {
    ventana.Logica().UsarMandos(mandos);
    ventana.Logica().Form_Load();
    ASSERT_TRUE(ventana.Logica().Cargado());
    Mostrado();
    Escritos();
  }
  // The event loop, until the sliders and labels set in a busy spell are all shown.
  void Mostrado() {
    ASSERT_TRUE(BombearHasta([&] { return !ventana.PorMostrar(); })) << "still waiting after 5 s";
  }

  ktz::prueba::DirectorioTemporal carpeta;
  ktz::dobles::EventosFalsos ev;
  ktz::dobles::ControlSerieFalso puerto{ev};
  ktz::dobles::MensajesGrabados mensajes;
  ktz::sim::Controlador placa;
  ktz::sim::PlataformaHidVirtual hid;
  ktz::settings::Variables vars;
  ktz::settings::Funciones funciones{carpeta.Ruta().string(), ev};
  ktz::dobles::MandosFalsos mandos;  // outlives the window that listens to it
  FrmMainWin32 ventana{vars,
                       funciones,
                       ev,
                       mensajes,
                       puerto,
                       hid,
                       std::string(ktz::panel::FormularioPrincipal().titulo)};

 private:
  std::size_t vistos_ = 0;
};

// Pose files. The pose puts channel c at 10 + 3c; its name has an "ñ", so a path that does not go
// through as UTF-8 is not found.
class PosesWin32 : public FormulariosWin32 {
 protected:
  PosesWin32() {
    for (int c = 0; c < 28; ++c) pose.posiciones[static_cast<std::size_t>(c)] = 10 + 3 * c;
    std::ofstream(carpeta.Ruta() / std::u8string(u8"pose ñ.json"), std::ios::binary)
        << ktz::poses::TextoPose(pose);
    const std::u8string u8 = (carpeta.Ruta() / std::u8string(u8"pose ñ.json")).u8string();
    rutaPose = std::string(u8.begin(), u8.end());
  }
  // The chooser answers `respuesta`; counts how often it was asked and for what.
  void Elegir(std::optional<std::string> respuesta) {
    ventana.FijarSelectorArchivo([this, respuesta](HWND propietario, bool guardar) {
      EXPECT_EQ(propietario, ventana.Ventana());
      pedidos.push_back(guardar);
      return respuesta;
    });
  }
  // The key `tecla` pressed with Ctrl held or not, on `destino`, through the program's filter.
  bool Atajo(HWND destino, WPARAM tecla, bool control) {
    BYTE estado[256];
    GetKeyboardState(estado);
    estado[VK_CONTROL] = control ? 0x80 : 0;
    SetKeyboardState(estado);
    MSG m{};
    m.hwnd = destino;
    m.message = WM_KEYDOWN;
    m.wParam = tecla;
    m.lParam = 1;
    const bool traducido = ventana.TraducirAtajo(m);
    estado[VK_CONTROL] = 0;
    SetKeyboardState(estado);
    return traducido;
  }
  void Comando(WORD id) { SendMessageW(ventana.Ventana(), WM_COMMAND, MAKEWPARAM(id, 0), 0); }
  std::string T(const ktz::poses::Pose& p) {
    std::string t = "T";
    for (auto v : p.posiciones) t += static_cast<char>(v);
    return t;
  }

  ktz::poses::Pose pose;
  std::string rutaPose;
  std::vector<bool> pedidos;
};

}  // namespace ktz::prueba::formularios
