// A motion built, saved, reopened and played in the sequence window, with real X input on the real
// windows (run under xvfb-run, QT_QPA_PLATFORM=xcb) against the virtual board behind a pty at
// 115200 baud. A user thread drives the pointer and the keyboard through xdotool while the panel
// runs its own event loop, as a person and the program would:
//   sliders moved with clicks and keys, "Añadir" three times, one duration typed in place,
//   "Guardar..." with the path typed into the chooser, the window closed, Ctrl+E again,
//   "Abrir..." the file, the first row clicked, a slider moved, "Reproducir";
// the board must then hear "T" messages that move each servo steadily to each step's exact pose,
// each pose at its time. "Detener", Escape and a slider moved by the user each stop a "Repetir"
// within one message period. Last, `ktz-servo28-cli play` of the saved file, from the same start,
// must give the board the same poses at the same times.
// Usage: secuencia_xdotool CLOSER. Exit 0 passes, 1 fails, 77 skips.
#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apoyo/directorio_temporal.h"
#include "apoyo/panel_qt.h"
#include "cli/programa.h"
#include "panel/ventana_secuencia.h"
#include "plataforma/posix/control_serie_termios.h"
#include "plataforma/posix/eventos_posix.h"
#include "sim/controlador.h"
#include "sim/hid_virtual.h"
#include "sim/pty_serie.h"
#include "ui/qt/frm_secuencia.h"

namespace {

using Reloj = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Pose = std::array<std::uint8_t, 28>;
using ktz::panel::BotonSecuencia;

// The player's message period at 115200 baud: a servo frame.
constexpr milliseconds kPeriodo{20};
// How far a pose may arrive after its time on a shared machine under Xvfb, where the loop may be
// held a few frames (the benchmarks measure the real lag); none may come early.
constexpr milliseconds kRetraso{60};
constexpr milliseconds kAdelanto{10};
const std::vector<milliseconds> kDuraciones{milliseconds(1000), milliseconds(500),
                                            milliseconds(1000)};

struct Fallo {
  std::string que;
};

[[noreturn]] void Fallar(const std::string& que) {
  throw Fallo{que};
}

void Xdotool(const std::string& argumentos) {
  if (std::system(("xdotool " + argumentos).c_str()) != 0) Fallar("xdotool " + argumentos);
}

void Clic(const QPoint& p) {
  Xdotool("mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
}

void Pausa(int ms) {
  std::this_thread::sleep_for(milliseconds(ms));
}

// Runs `f` on the user-interface thread, even inside its nested loops, and returns its result.
template <typename F>
auto EnGui(F&& f) {
  using R = decltype(f());
  if constexpr (std::is_void_v<R>) {
    QMetaObject::invokeMethod(qApp, std::forward<F>(f), Qt::BlockingQueuedConnection);
  } else {
    R r{};
    QMetaObject::invokeMethod(
        qApp, [&] { r = f(); }, Qt::BlockingQueuedConnection);
    return r;
  }
}

bool Esperar(int segundos, const std::function<bool()>& condicion) {
  const auto limite = Reloj::now() + std::chrono::seconds(segundos);
  while (!condicion()) {
    if (Reloj::now() > limite) return false;
    Pausa(50);
  }
  return true;
}

struct T {
  Pose pose;
  Reloj::time_point instante;
};

std::vector<T> MensajesT(const ktz::sim::Registro& registro, std::size_t desde) {
  std::vector<T> r;
  const auto todos = registro.Mensajes();
  for (std::size_t i = desde; i < todos.size(); ++i) {
    if (todos[i].bytes.size() != 29 || todos[i].bytes[0] != 'T') continue;
    T t;
    std::copy(todos[i].bytes.begin() + 1, todos[i].bytes.end(), t.pose.begin());
    t.instante = todos[i].instante;
    r.push_back(t);
  }
  return r;
}

std::string Texto(const Pose& p) {
  std::ostringstream s;
  for (std::size_t i = 0; i < p.size(); ++i) s << (i ? "," : "") << int(p[i]);
  return s.str();
}

long long Ms(Reloj::duration d) {
  return std::chrono::duration_cast<milliseconds>(d).count();
}

// Where each step ended in `mensajes` (the index of its exact pose, the last of a run), checking
// that every message before it moves each servo steadily from the previous pose to this one.
std::vector<std::size_t> FinesDePaso(const std::vector<T>& mensajes, const Pose& inicio,
                                     const std::vector<Pose>& poses, const std::string& quien) {
  std::vector<std::size_t> fines;
  Pose antes = inicio;
  Pose ultimo = inicio;
  std::size_t i = 0;
  for (std::size_t k = 0; k < poses.size(); ++k) {
    for (;; ++i) {
      if (i >= mensajes.size()) {
        Fallar(quien + ": step " + std::to_string(k + 1) + "'s pose " + Texto(poses[k]) +
               " never arrived");
      }
      const Pose& p = mensajes[i].pose;
      for (std::size_t c = 0; c < p.size(); ++c) {
        const int lo = std::min(antes[c], poses[k][c]);
        const int hi = std::max(antes[c], poses[k][c]);
        const bool sube = poses[k][c] >= antes[c];
        if (p[c] < lo || p[c] > hi || (sube ? p[c] < ultimo[c] : p[c] > ultimo[c])) {
          Fallar(quien + ": step " + std::to_string(k + 1) + ", channel " + std::to_string(c + 1) +
                 " at " + std::to_string(p[c]) + " does not lead from " + std::to_string(antes[c]) +
                 " to " + std::to_string(poses[k][c]));
        }
      }
      ultimo = p;
      if (p == poses[k]) break;
    }
    // A message handed over late, just before the step's end, may round to its pose already: the
    // step ends with the last of them.
    while (i + 1 < mensajes.size() && mensajes[i + 1].pose == poses[k]) ++i;
    fines.push_back(i++);
    antes = poses[k];
  }
  return fines;
}

// The times of the step ends from the first message (which arrives one period into the motion),
// each checked against the timeline.
std::vector<long long> Tiempos(const std::vector<T>& mensajes,
                               const std::vector<std::size_t>& fines, const std::string& quien) {
  std::vector<long long> r;
  milliseconds acumulado{0};
  for (std::size_t k = 0; k < fines.size(); ++k) {
    acumulado += kDuraciones[k];
    const long long visto =
        Ms(mensajes[fines[k]].instante - mensajes[0].instante) + kPeriodo.count();
    r.push_back(visto);
    if (visto > acumulado.count() + kRetraso.count() ||
        visto < acumulado.count() - kAdelanto.count()) {
      Fallar(quien + ": step " + std::to_string(k + 1) + "'s pose came at " +
             std::to_string(visto) + " ms, due at " + std::to_string(acumulado.count()) + " ms");
    }
  }
  return r;
}

class Guion {
 public:
  Guion(ktz::prueba::PanelQt& panel, ktz::sim::Controlador& placa, std::string cerrar,
        std::string archivo)
      : p_(panel), placa_(placa), cerrar_(std::move(cerrar)), archivo_(std::move(archivo)) {}

  void Correr() {
    auto& v = p_.ventana;
    if (!Esperar(10, [&] { return EnGui([&] { return v.isVisible() && v.Cargado(); }); })) {
      Fallar("the panel did not load");
    }
    Pausa(300);
    const QPoint foto = EnGui([&] { return v.mapToGlobal(QPoint(548, 138)); });

    // Ctrl+E, from the main window's keyboard.
    Clic(foto);
    Pausa(300);
    Xdotool("key ctrl+e");
    AbrirVentana();

    // Three steps: sliders set with a click and Home or End, then "Añadir".
    Deslizador(0, "Home");
    Deslizador(1, "End");
    poses_.push_back(Anadir());
    Deslizador(0, "End");
    Deslizador(2, "Home");
    poses_.push_back(Anadir());
    Deslizador(1, "Home");
    Deslizador(0, "Home");
    poses_.push_back(Anadir());
    if (EnGui([&] { return Lista()->topLevelItemCount(); }) != 3) Fallar("Añadir made no 3 rows");

    // Step 2's duration typed over in place.
    const QPoint celda = EnGui([&] {
      QTreeWidget* l = Lista();
      const QRect fila = l->visualItemRect(l->topLevelItem(1));
      const int x = l->header()->sectionViewportPosition(1) + l->header()->sectionSize(1) / 2;
      return l->viewport()->mapToGlobal(QPoint(x, fila.center().y()));
    });
    Xdotool("mousemove " + std::to_string(celda.x()) + " " + std::to_string(celda.y()) +
            " click 1 sleep 0.6 click --repeat 2 --delay 80 1");
    Pausa(400);
    Xdotool("key ctrl+a");
    Xdotool("type --delay 20 0.5");
    Xdotool("key Return");
    if (!Esperar(
            5, [&] { return EnGui([&] { return Lista()->topLevelItem(1)->text(1) == "0.5"; }); })) {
      Fallar("the duration typed in place did not take");
    }

    // "Guardar...", the path typed into the chooser.
    Boton(BotonSecuencia::Guardar);
    Elegidor();
    Xdotool("key ctrl+a");
    Xdotool("type --delay 5 '" + archivo_ + "'");
    Xdotool("key Return");
    if (!Esperar(10, [&] { return std::filesystem::exists(archivo_); })) Fallar("nothing saved");
    Pausa(300);

    // Closed, and opened again: empty.
    const auto id = EnGui([&] { return v.Secuencia()->winId(); });
    if (std::system((cerrar_ + " " + std::to_string(id)).c_str()) != 0) Fallar("close request");
    if (!Esperar(5, [&] { return EnGui([&] { return v.Secuencia() == nullptr; }); })) {
      Fallar("the window did not close");
    }
    Clic(foto);
    Pausa(300);
    Xdotool("key ctrl+e");
    AbrirVentana();
    if (EnGui([&] { return Lista()->topLevelItemCount(); }) != 0) Fallar("not empty again");

    // "Abrir...", the same file.
    Boton(BotonSecuencia::Abrir);
    Elegidor();
    Xdotool("type --delay 5 '" + archivo_ + "'");
    Xdotool("key Return");
    if (!Esperar(10, [&] { return EnGui([&] { return Lista()->topLevelItemCount() == 3; }); })) {
      Fallar("the file opened shows no three steps");
    }
    Pausa(300);

    // The first row clicked (its preview), channel 4 moved away, "Reproducir".
    const QPoint fila1 = EnGui([&] {
      QTreeWidget* l = Lista();
      return l->viewport()->mapToGlobal(l->visualItemRect(l->topLevelItem(0)).center());
    });
    Clic(fila1);
    Pausa(400);
    Deslizador(3, "End");
    Pausa(300);
    inicio_ = Sliders();
    const std::size_t desde = placa_.registro().Cantidad();
    Boton(BotonSecuencia::Reproducir);
    Pausa(2500 + 800);
    const auto mensajes = MensajesT(placa_.registro(), desde);
    if (EnGui([&] { return p_.ventana.Logica().SecuenciaAbierta()->Reproduciendo(); })) {
      Fallar("still playing after the last step");
    }
    const auto fines = FinesDePaso(mensajes, inicio_, poses_, "panel");
    if (fines.back() + 1 != mensajes.size()) {
      Fallar(std::to_string(mensajes.size() - fines.back() - 1) +
             " messages after the last step's pose, the first " +
             Texto(mensajes[fines.back() + 1].pose) + " " +
             std::to_string(Ms(mensajes[fines.back() + 1].instante - mensajes[0].instante)) +
             " ms in; step ends at " + std::to_string(fines[0]) + ", " + std::to_string(fines[1]) +
             ", " + std::to_string(fines[2]));
    }
    tiemposPanel_ = Tiempos(mensajes, fines, "panel");
    mensajesPanel_ = mensajes.size();

    Detener("Detener", [&] { Boton(BotonSecuencia::Detener); });
    Detener("Escape", [&] { Xdotool("key Escape"); });
    if (!EnGui([&] { return p_.ventana.Secuencia() != nullptr; })) Fallar("Escape closed it");
    // Slider 10 stands still through the motion, its thumb halfway: a click in its groove above
    // the thumb moves it one step.
    Detener("a slider moved", [&] {
      Clic(EnGui([&] {
        QScrollBar* s = p_.ventana.VS1(9);
        return s->mapToGlobal(QPoint(s->width() / 2, 24));
      }));
    });
    if (EnGui([&] { return p_.ventana.Valor(9); }) != 127) Fallar("slider 10 did not move up");
    if (!p_.mensajes.vistos.empty()) Fallar("a message box: " + p_.mensajes.vistos[0].texto);
  }

  const std::vector<Pose>& Poses() const { return poses_; }
  const Pose& Inicio() const { return inicio_; }
  const std::vector<long long>& TiemposPanel() const { return tiemposPanel_; }
  std::size_t MensajesPanel() const { return mensajesPanel_; }
  const std::vector<std::string>& Informe() const { return informe_; }

 private:
  QTreeWidget* Lista() const { return p_.ventana.Secuencia()->LstPasos(); }

  void AbrirVentana() {
    if (!Esperar(10, [&] {
          return EnGui([&] {
            auto* s = p_.ventana.Secuencia();
            return s != nullptr && s->isVisible();
          });
        })) {
      Fallar("Ctrl+E opened no sequence window");
    }
    Pausa(400);
  }

  // Waits for the file chooser, which takes the keyboard.
  void Elegidor() {
    if (!Esperar(10, [&] {
          return EnGui([] { return QApplication::activeModalWidget() != nullptr; });
        })) {
      Fallar("no file chooser came");
    }
    Pausa(500);
  }

  void Boton(BotonSecuencia b) {
    Clic(EnGui([&] {
      QPushButton* boton = p_.ventana.Secuencia()->Boton(b);
      return boton->mapToGlobal(boton->rect().center());
    }));
  }

  // A click on the slider gives it the keyboard; `tecla` (Home or End) takes it to an end.
  void Deslizador(int indice, const std::string& tecla) {
    Clic(EnGui([&] {
      QScrollBar* s = p_.ventana.VS1(indice);
      return s->mapToGlobal(QPoint(s->width() / 2, s->height() / 2));
    }));
    Pausa(200);
    Xdotool("key " + tecla);
    const int fin = tecla == "Home" ? 1 : 255;
    if (!Esperar(5, [&] { return EnGui([&] { return p_.ventana.Valor(indice); }) == fin; })) {
      Fallar("slider " + std::to_string(indice + 1) + " did not go to " + std::to_string(fin) +
             " with " + tecla + ": it stands at " +
             std::to_string(EnGui([&] { return p_.ventana.Valor(indice); })));
    }
    Pausa(100);
  }

  Pose Sliders() const {
    return EnGui([&] {
      Pose r{};
      for (int i = 0; i < 28; ++i) r[std::size_t(i)] = std::uint8_t(p_.ventana.Valor(i));
      return r;
    });
  }

  Pose Anadir() {
    const Pose p = Sliders();
    const int antes = EnGui([&] { return Lista()->topLevelItemCount(); });
    Boton(BotonSecuencia::Anadir);
    if (!Esperar(
            5, [&] { return EnGui([&] { return Lista()->topLevelItemCount() == antes + 1; }); })) {
      Fallar("Añadir added no row");
    }
    const auto& pasos = EnGui([&] { return p_.ventana.Logica().SecuenciaAbierta()->Secuencia(); });
    if (pasos.pasos.back().pose.posiciones != p &&
        pasos.pasos[std::size_t(antes)].pose.posiciones != p) {
      Fallar("Añadir did not take the sliders " + Texto(p));
    }
    Pausa(200);
    return p;
  }

  // "Repetir", then after a while `parar`: the board hears at most the message in flight after it.
  void Detener(const std::string& como, const std::function<void()>& parar) {
    Boton(BotonSecuencia::Repetir);
    Pausa(1300);
    const std::size_t antes = placa_.registro().Cantidad();
    if (MensajesT(placa_.registro(), 0).empty() ||
        !EnGui([&] { return p_.ventana.Logica().SecuenciaAbierta()->Reproduciendo(); })) {
      Fallar("Repetir is not playing before " + como);
    }
    const auto pulsado = Reloj::now();
    parar();
    Pausa(600);
    if (EnGui([&] { return p_.ventana.Logica().SecuenciaAbierta()->Reproduciendo(); })) {
      Fallar(como + " did not stop the playback");
    }
    const auto tras = MensajesT(placa_.registro(), antes);
    long long ultimo = -1;
    for (const T& t : tras) ultimo = std::max(ultimo, Ms(t.instante - pulsado));
    // The X input itself takes a moment to arrive: one period and a little.
    if (ultimo > kPeriodo.count() + 15) {
      Fallar(como + ": a \"T\" came " + std::to_string(ultimo) + " ms after it");
    }
    informe_.push_back(como + ": " +
                       (ultimo < 0
                            ? std::string("no \"T\" after the input")
                            : "last \"T\" " + std::to_string(ultimo) + " ms after the input"));
    Pausa(300);
  }

  ktz::prueba::PanelQt& p_;
  ktz::sim::Controlador& placa_;
  std::string cerrar_;
  std::string archivo_;
  std::vector<Pose> poses_;
  Pose inicio_{};
  std::vector<long long> tiemposPanel_;
  std::size_t mensajesPanel_ = 0;
  std::vector<std::string> informe_;
};

// `ktz-servo28-cli play FILE` against a board that stands at `inicio`, its messages.
std::vector<T> PlayDeLaHerramienta(const std::string& archivo, const Pose& inicio,
                                   const std::string& carpeta, std::string& errores) {
  ktz::sim::Configuracion memoria;
  memoria.posicionesInicio = inicio;
  memoria.indiceVelocidad = 4;
  ktz::sim::Controlador placa(memoria);
  ktz::sim::PtySerie pty(placa);
  ktz::cli::EventosPosix eventos;
  ktz::cli::ControlSerieTermios puerto{eventos, {carpeta}};
  ktz::sim::PlataformaHidVirtual hid;
  std::ostringstream salida;
  std::ostringstream err;
  ktz::cli::Recursos recursos{eventos,
                              puerto,
                              [&](const std::map<int, std::string>& m) { puerto.FijarPuertos(m); },
                              hid,
                              [] { return std::vector<ktz::cli::PuertoDelSistema>{}; },
                              [] { return 0; },
                              carpeta,
                              salida,
                              err,
                              false};
  const int estado = ktz::cli::EjecutarLinea(
      {"--port", pty.RutaEsclavo(), "--baud", "115200", "play", archivo}, recursos);
  errores = err.str();
  if (estado != 0) Fallar("the tool's play ended with " + std::to_string(estado) + ": " + errores);
  placa.registro().EsperarMensajes(placa.registro().Cantidad(), milliseconds(200));
  Pausa(200);
  return MensajesT(placa.registro(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (std::system("command -v xdotool >/dev/null") != 0) {
    std::printf("SKIP: xdotool is not installed\n");
    return 77;
  }
  if (argc != 2) {
    std::printf("usage: %s CLOSER\n", argv[0]);
    return 2;
  }
  QApplication aplicacion(argc, argv);
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    std::printf("SKIP: needs an X display (platform %s)\n",
                qPrintable(QGuiApplication::platformName()));
    return 77;
  }

  ktz::sim::Configuracion memoria;
  memoria.indiceVelocidad = 4;
  ktz::sim::Controlador placa(memoria);
  ktz::sim::PtySerie pty(placa);
  const ktz::prueba::DirectorioTemporal carpeta;
  ktz::prueba::GuardarBytes(
      carpeta.Archivo("Conf.ini"),
      "[Settings]\nModo=0\nPuerto=1\nBaudios=115200\n[Puertos]\nCOM1=" + pty.RutaEsclavo() + "\n");
  const std::string archivo = carpeta.Archivo("paseo.json");

  ktz::sim::PlataformaHidVirtual hid;
  ktz::prueba::PanelQt panel(carpeta.Ruta().string(), hid);
  panel.ventana.AlLeerPuertos(
      [&](const ktz::links::MapaPuertos& m) { panel.puerto.FijarPuertos(m); });
  panel.ventana.Form_Load();

  Guion guion(panel, placa, argv[1], archivo);
  std::string fallo;
  std::thread usuario([&] {
    try {
      guion.Correr();
    } catch (const Fallo& f) {
      fallo = f.que;
    }
    QMetaObject::invokeMethod(
        qApp, [] { QApplication::exit(0); }, Qt::QueuedConnection);
  });
  QApplication::exec();
  usuario.join();
  if (!fallo.empty()) {
    std::printf("FAIL: %s\n", fallo.c_str());
    return 1;
  }

  // The tool, from where the panel's playback started, plays the file the panel saved.
  try {
    std::string errores;
    const auto mensajes =
        PlayDeLaHerramienta(archivo, guion.Inicio(), carpeta.Ruta().string(), errores);
    const auto fines = FinesDePaso(mensajes, guion.Inicio(), guion.Poses(), "ktz-servo28-cli");
    if (fines.back() + 1 != mensajes.size()) Fallar("the tool sent more after the last pose");
    const auto tiempos = Tiempos(mensajes, fines, "ktz-servo28-cli");
    for (std::size_t k = 0; k < tiempos.size(); ++k) {
      std::printf("step %zu's pose: panel %lld ms, tool %lld ms, due %lld ms\n", k + 1,
                  guion.TiemposPanel()[k], tiempos[k],
                  static_cast<long long>(
                      std::chrono::duration_cast<milliseconds>(
                          std::accumulate(kDuraciones.begin(), kDuraciones.begin() + long(k) + 1,
                                          milliseconds(0)))
                          .count()));
    }
    std::printf("\"T\" messages: panel %zu, tool %zu\n", guion.MensajesPanel(), mensajes.size());
  } catch (const Fallo& f) {
    std::printf("FAIL: %s\n", f.que.c_str());
    return 1;
  }
  for (const auto& linea : guion.Informe()) std::printf("%s\n", linea.c_str());
  std::printf(
      "sequence window: three steps built, saved, reopened and played as the tool plays "
      "them; Detener, Escape and a slider stop it\n");
  return 0;
}
