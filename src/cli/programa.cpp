/*
 * Runs the tool's orders. EjecutarLinea parses the arguments; when parsing gives no order,
 * InformarLectura prints help or the usage error. Ejecutar builds a Contexto, and Correr finds the
 * open panel, warns about demo mode and channels, and dispatches through CorrerOrden.
 * TerminarSalida then flushes standard output and turns lost output into a failing status. The
 * pose and sequence verbs hand over to the open panel when there is one and otherwise open the
 * board themselves; the record verbs only work through a panel.
 */
#include "cli/programa.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "cli/contexto.h"
#include "cli/mcp.h"
#include "cli/placa_panel.h"
#include "cli/servir.h"
#include "cli/verbos.h"
#include "links/reglas_canales.h"
#include "panel/api_local.h"
#include "panel/ventana_secuencia.h"
#include "poses/documento_json.h"
#include "poses/pose.h"
#include "poses/reproductor.h"

namespace ktz::cli {

using poses::FallaArchivo;
using poses::GuardarPose;
using poses::LeerPose;
using poses::LeerSecuencia;
using poses::Pose;
using poses::Reproductor;

namespace {

// ---- The verbs on pose and sequence files ----

int PoseGuardar(Contexto& c) {
  if (c.PorPanel()) return PoseGuardarPorPanel(c);
  const Orden& o = c.orden;
  // The board is opened only here, after the panel check, so a panel run never touches the port.
  if (auto e = c.AbrirPlaca()) return *e;
  Pose pose;
  if (auto e = c.LeerTodas(pose.posiciones)) return *e;
  // The settings' names, and those a pose saved over gave the channels the settings leave unnamed.
  const auto antes = LeerPose(o.archivo, c.Interrupcion());
  pose.nombres =
      links::NombresAGuardar(c.Canales(), antes ? antes->nombres : std::map<int, std::string>{});
  if (const auto guardada = GuardarPose(o.archivo, pose); !guardada) {
    return c.salida.Error(1, guardada.Falla().Texto());
  }
  return c.Hecho();
}

int PoseCargar(Contexto& c) {
  if (c.PorPanel()) return PoseCargarPorPanel(c);
  const auto pose = LeerPose(c.orden.archivo, c.Interrupcion());
  if (!pose) return c.FallaDeArchivo(pose.Falla());
  // Checked before the board is opened, so a rejected file sends nothing.
  if (auto e = c.ComprobarPosiciones(pose->posiciones, c.orden.archivo)) return *e;
  if (auto e = c.AbrirPlaca()) return *e;
  return EnviarTodas(c, pose->posiciones);
}

int Reproducir(Contexto& c) {
  if (c.PorPanel()) return ReproducirPorPanel(c);
  const Orden& o = c.orden;
  const auto secuencia = LeerSecuencia(o.archivo, c.Interrupcion());
  if (!secuencia) return c.FallaDeArchivo(secuencia.Falla());
  // Every step, before the first byte: not even the reads of where the servos are.
  if (auto e = c.ComprobarSecuencia(*secuencia, o.archivo)) return *e;
  if (auto e = c.AbrirPlaca()) return *e;
  // Zeroed, then filled with what the servos report: the first step's lines start from there.
  Posiciones desde{};
  if (auto e = c.LeerTodas(desde)) return *e;
  Reproductor reproductor(c.Placa(), c.recursos.eventos, c.recursos.senal, c.Canales());
  const auto resultado = reproductor.Reproducir(*secuencia, o.vueltas, desde);
  // What the channels' speed and acceleration made slower, as the panel's rows show it.
  for (const poses::PasoEstirado& e : resultado.estirados) {
    // Steps are shown counting from 1.
    c.salida.Avisar("paso " + std::to_string(e.paso + 1) + ": " + panel::TextoEstirado(e));
  }
  // A board failure is reported before a signal, even when both happened.
  if (resultado.falla) return c.FallaPlaca("se interrumpió la secuencia", *resultado.falla);
  if (resultado.senal != 0) {
    c.salida.Avisar(std::string("detenido por ") +
                    (resultado.senal == SIGINT ? "Ctrl+C" : "una señal") + " tras " +
                    std::to_string(resultado.pasos) + " pasos; el último salió entero");
    if (o.json) {
      c.salida.Imprimir({{"ok", false},
                         {"detenido", true},
                         {"pasos", resultado.pasos},
                         {"posiciones", resultado.ultima},
                         {"estirados", panel::EstiradosJson(resultado.estirados)}});
    }
    // For example, SIGINT (2 on POSIX systems) exits with 130.
    return 128 + resultado.senal;
  }
  if (o.json) {
    c.salida.Imprimir(
        {{"ok", true},
         {"enlace", c.Placa().Nombre()},
         {"pasos", resultado.pasos},
         {"periodo_ms", std::chrono::duration<double, std::milli>(reproductor.Periodo()).count()},
         {"posiciones", resultado.ultima},
         {"estirados", panel::EstiradosJson(resultado.estirados)}});
  }
  return 0;
}

// ---- Takes: the open panel's, never the tool's own ----

// The panel's refusal of `que`, or its silence, as one sentence.
int FallaDeToma(Contexto& c, const std::string& que, const links::FallaEnlace& falla) {
  PlacaPanel& panel = *c.Panel();
  // A refusal the panel explained is reported in its words; only without one is the transport
  // failure shown.
  if (const auto rechazo = panel.TomarRechazo()) {
    return c.salida.Error(1, que + " (" + panel.Nombre() + "): " + rechazo->mensaje);
  }
  return c.salida.Error(
      1, que + ": el panel abierto (" + panel.Direccion() + ") no respondió: " + falla.descripcion);
}

std::optional<int> SinPanel(Contexto& c, const char* verbo) {
  if (c.PorPanel()) return std::nullopt;
  // Status 2: a usage error, since nothing can be recorded without a panel.
  return c.salida.Error(2, std::string(verbo) +
                               " graba en el panel abierto (o en serve), y no hay ninguno: "
                               "ábralo, sin --direct ni --demo");
}

int Grabar(Contexto& c) {
  if (auto e = SinPanel(c, "record")) return *e;
  const auto r = c.Panel()->Pedir("record", Json::object());
  if (!r) return FallaDeToma(c, "no se empezó a grabar", r.Falla());
  return c.salida.Informar({{"ok", true}, {"grabando", true}},
                           "grabando en el panel abierto; termine con record-stop\n");
}

int TerminarToma(Contexto& c) {
  if (auto e = SinPanel(c, "record-stop")) return *e;
  const auto r = c.Panel()->Pedir("record_stop", Json::object());
  if (!r) return FallaDeToma(c, "no se terminó la toma", r.Falla());
  const Json secuencia = r->value("secuencia", Json::object());
  const auto pasos = r->value("pasos", 0);
  // The panel's sequence is parsed before anything is saved, so an unreadable one is never written
  // to the file.
  const auto leida = poses::SecuenciaDeTexto(secuencia.dump(), "toma");
  if (!leida) return c.salida.Error(1, "el panel dio una toma ilegible: " + leida.Falla().Texto());
  // With no steps only the warning is given: no file is written, even when one was named.
  if (pasos == 0) {
    c.salida.Avisar("nada se movió durante la toma: no tiene pasos");
  } else if (!c.orden.archivo.empty()) {
    if (const auto guardada = poses::GuardarSecuencia(c.orden.archivo, *leida); !guardada) {
      return c.salida.Error(1, guardada.Falla().Texto());
    }
  }
  // No file and some steps prints the sequence itself; zero steps prints nothing; a file and, say,
  // 3 steps gives "la toma tiene 3 pasos; guardada en <archivo>".
  const std::string texto = c.orden.archivo.empty() || pasos == 0
                                ? (pasos == 0 ? std::string() : poses::TextoSecuencia(*leida))
                                : "la toma tiene " + std::to_string(pasos) +
                                      " pasos; guardada en " + c.orden.archivo + "\n";
  return c.salida.Informar({{"ok", true}, {"pasos", pasos}, {"secuencia", secuencia}}, texto);
}

// ---- The run ----

int CorrerOrden(Contexto& c) {
  switch (c.orden.comando) {
    case Comando::Puertos:
      return Puertos(c);
    case Comando::Buscar:
      return Buscar(c);
    case Comando::Leer:
      return Leer(c);
    case Comando::Fijar:
      return Fijar(c);
    case Comando::Todos:
      return Todos(c);
    case Comando::Inicio:
      return Inicio(c);
    case Comando::Velocidad:
      return Velocidad(c);
    case Comando::Pwm:
      return Pwm(c);
    case Comando::Id:
      return Id(c);
    case Comando::PoseGuardar:
      return PoseGuardar(c);
    case Comando::PoseCargar:
      return PoseCargar(c);
    case Comando::Reproducir:
      return Reproducir(c);
    case Comando::Grabar:
      return Grabar(c);
    case Comando::TerminarToma:
      return TerminarToma(c);
    case Comando::Mcp:
      return ServirMcp(c.orden, c.recursos);
    case Comando::Servir:
      return Servir(c);
  }
  // A value outside the listed commands ends as a usage error.
  return 2;
}

int Correr(Contexto& c) {
  if (c.recursos.demo) {
    c.salida.Avisar("modo demo: responde una controladora virtual, no una placa real");
  }
  // Must come before PorPanel, which depends on what this search found.
  if (auto e = c.BuscarPanel()) return *e;
  if (c.PorPanel() && c.salida.Demo()) {
    c.salida.Avisar("modo demo: el panel abierto usa una controladora virtual, no una placa real");
  }
  c.AvisarCanales();
  return CorrerOrden(c);
}

}  // namespace

int TerminarSalida(int estado, std::ostream& salida, std::ostream& errores) {
  // Cleared so that a stale errno is not reported as the cause of a failed flush.
  errno = 0;
  salida.flush();
  if (salida) return estado;
  const int error = errno;
  errores << kPrograma << ": no se pudo escribir la salida estándar"
          << (error != 0 ? ": " + std::string(std::strerror(error)) : std::string()) << ".\n";
  // Lost output turns success into 1 but keeps any failing status already set.
  return estado == 0 ? 1 : estado;
}

int InformarLectura(const LecturaOrden& lectura, std::ostream& salida, std::ostream& errores) {
  (lectura.aErrores ? errores : salida) << ParaTerminal(lectura.texto);
  if (!lectura.json.empty()) salida << lectura.json << "\n";
  return TerminarSalida(lectura.salida, salida, errores);
}

int Ejecutar(const Orden& orden, Recursos& recursos) {
  return Ejecutar(orden, recursos, nullptr);
}

int Ejecutar(const Orden& orden, Recursos& recursos, ReceptorResultado receptor) {
  int estado = 2;
  {
    // The board is closed before the output is checked.
    Contexto contexto(orden, recursos);
    if (receptor) contexto.salida.EntregarA(std::move(receptor));
    estado = Correr(contexto);
  }
  return TerminarSalida(estado, recursos.salida, recursos.errores);
}

int EjecutarLinea(const std::vector<std::string>& argumentos, Recursos& recursos) {
  const LecturaOrden lectura = LeerOrden(argumentos);
  if (!lectura.orden) return InformarLectura(lectura, recursos.salida, recursos.errores);
  return Ejecutar(*lectura.orden, recursos);
}

}  // namespace ktz::cli
