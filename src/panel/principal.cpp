#include "panel/principal.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <string>

#include "anfitrion/falla.h"
#include "links/por_modo.h"
#include "panel/dialogo_puerto.h"
#include "panel/nombres_pose.h"
#include "panel/textos.h"
#include "poses/documento_json.h"
#include "poses/pose.h"
#include "poses/reproductor.h"
#include "protocol/comandos.h"
#include "settings/texto.h"

namespace ktz::panel {

namespace {
std::string Texto(int valor) {
  return std::to_string(valor);
}
}  // namespace

Principal::Principal(settings::Variables& variables, settings::Funciones& funciones,
                     anfitrion::Eventos& eventos, anfitrion::Mensajes& mensajes,
                     links::ControlSerie& puertoSerie, links::hid::Plataforma& plataforma,
                     VistaPrincipal& vista)
    : variables_(variables),
      funciones_(funciones),
      eventos_(eventos),
      observados_(*this, mensajes),
      mensajes_(observados_),
      vista_(vista),
      seriePropia_(std::make_unique<links::ModuloRs232>(variables, puertoSerie, eventos)),
      usbPropia_(std::make_unique<links::ModuloUSB>(plataforma, eventos)),
      serie_(*seriePropia_),
      usb_(*usbPropia_),
      rampas_(
          eventos, [this]() -> links::Placa& { return Placa(); }, canales_) {
  SeguirRampas();
}

Principal::Principal(settings::Variables& variables, settings::Funciones& funciones,
                     anfitrion::Eventos& eventos, anfitrion::Mensajes& mensajes,
                     links::Placa& serie, links::Placa& usb, VistaPrincipal& vista)
    : variables_(variables),
      funciones_(funciones),
      eventos_(eventos),
      observados_(*this, mensajes),
      mensajes_(observados_),
      vista_(vista),
      serie_(serie),
      usb_(usb),
      rampas_(
          eventos, [this]() -> links::Placa& { return Placa(); }, canales_) {
  SeguirRampas();
}

void Principal::SeguirRampas() {
  rampas_.AlEnviarCada(
      [this](const std::vector<std::pair<int, int>>& movidos, bool todas,
             const links::Resultado<void>& r) { RampaEnviada(movidos, todas, r); });
  // A playback takes the servos over: the ramps end where they stand. While the panel is busy
  // with the board (a refresh, a store, a switch) they wait.
  rampas_.Retener([this] {
    if (Reproduciendo()) {
      rampas_.Detener();
      return true;
    }
    return ocupado_ > 0;
  });
  // A channel never known goes in a "T" where its slider stands, as Command1 would send it.
  rampas_.Supuesta([this](int indice) { return ValorLimitado(indice); });
  rampas_.AlSituar([this](int indice, int posicion) { AnotarToma(indice, posicion); });
  // Once nothing moves, the labels show exactly where the last messages left the servos.
  rampas_.AlParar([this] {
    etiquetasRampa_.Mostrar();
    if (enMarcha_) {
      enMarcha_ = false;
      vista_.MostrarEnMarcha(false);
    }
  });
}

namespace {
// A whole number of position units in 0..kToleranciaGrabacionMaxima, spaces around it allowed.
std::optional<int> ToleranciaDeTexto(std::string_view texto) {
  while (!texto.empty() && (texto.front() == ' ' || texto.front() == '\t')) texto.remove_prefix(1);
  while (!texto.empty() && (texto.back() == ' ' || texto.back() == '\t')) texto.remove_suffix(1);
  int valor = 0;
  const auto [fin, error] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  if (texto.empty() || error != std::errc{} || fin != texto.data() + texto.size()) return {};
  if (valor < 0 || valor > kToleranciaGrabacionMaxima) return {};
  return valor;
}
}  // namespace

const char* Principal::TextoRechazo(RechazoToma rechazo) {
  switch (rechazo) {
    case RechazoToma::Grabando:
      return kRechazoGrabando;
    case RechazoToma::Reproduciendo:
      return kRechazoGrabarReproduciendo;
    case RechazoToma::NoCargada:
      break;
  }
  return kRechazoGrabarSinCargar;
}

std::optional<Principal::RechazoToma> Principal::IniciarToma() {
  if (!cargado_ || eventos_.Terminando()) return RechazoToma::NoCargada;
  if (grabadora_.Grabando()) return RechazoToma::Grabando;
  if (Reproduciendo()) return RechazoToma::Reproduciendo;
  // Where each servo stands: as last sent or read, or, never known, where its slider stands (what
  // a "T" would carry for it).
  poses::Cuadro desde{};
  for (int i = 0; i < protocol::kCanales; ++i) {
    const int p = rampas_.Conocida(i) ? rampas_.Posicion(i) : ValorLimitado(i);
    desde[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(std::clamp(p, poses::kPosicionMinima, poses::kPosicionMaxima));
  }
  tomaAgotada_.reset();
  grabadora_.Iniciar(desde);
  if (ventanaSecuencia_) ventanaSecuencia_->TomaCambiada();
  if (observador_) observador_->TomaIniciada();
  return std::nullopt;
}

void Principal::AnotarToma(int indice, int posicion) {
  if (!grabadora_.Grabando()) return;
  if (grabadora_.Anotar(indice, posicion) || !grabadora_.Agotada()) return;
  TerminarToma();
}

std::optional<poses::Secuencia> Principal::TerminarToma() {
  if (!grabadora_.Grabando()) return std::nullopt;
  const bool agotada = grabadora_.Agotada();
  const std::vector<poses::Cuadro> cuadros = grabadora_.Terminar();
  poses::Secuencia toma;
  toma.pasos = poses::PasosDeToma(cuadros, toleranciaToma_, canales_);
  if (!toma.pasos.empty()) {
    ++tomas_;
    for (std::size_t k = 0; k < toma.pasos.size(); ++k) {
      toma.pasos[k].nombre =
          kNombreToma + std::to_string(tomas_) + kSeparadorToma + std::to_string(k + 1);
    }
  }
  if (agotada) tomaAgotada_ = toma;
  if (ventanaSecuencia_) ventanaSecuencia_->TomaTerminada(toma);
  if (observador_) observador_->TomaTerminada(toma);
  if (agotada) {
    mensajes_.Mostrar(kTomaAgotada, kTituloSecuencia, anfitrion::Icono::Informacion);
  } else if (toma.pasos.empty()) {
    mensajes_.Mostrar(kTomaVacia, kTituloSecuencia, anfitrion::Icono::Informacion);
  }
  return toma;
}

void Principal::RampaEnviada(const std::vector<std::pair<int, int>>& movidos, bool todas,
                             const links::Resultado<void>& r) {
  links::Placa& placa = Placa();
  if (!Avisar(placa, todas ? Operacion::EnviarPosicion : Operacion::EnviarPosicionServo, r)) return;
  if (!enMarcha_) {
    enMarcha_ = true;
    vista_.MostrarEnMarcha(true);
  }
  // The value labels show where the servos were sent, at a screen's pace, while the sliders stand
  // where the user put them.
  if (todas) {
    for (int i = 0; i < protocol::kCanales; ++i) etiquetasRampa_.Poner(i, rampas_.Posicion(i));
  } else {
    for (const auto& [indice, posicion] : movidos) etiquetasRampa_.Poner(indice, posicion);
  }
}

void Principal::MostrarEtiquetasDeRampa(const RefrescoEspaciado::Pendientes& pendientes) {
  for (int i = 0; i < protocol::kCanales; ++i) {
    const int posicion = pendientes[static_cast<std::size_t>(i)];
    if (posicion < 0) continue;
    if (posicionesMostradas_[static_cast<std::size_t>(i)] == posicion && !dialogoCanales_) continue;
    vista_.FijarTextoValor(i, Texto(posicion));
    MostradaEnEtiqueta(i, posicion);
  }
}

std::string Principal::TextoPosicion(int indice) const {
  return rampas_.Conocida(indice) ? Texto(PosicionMostrada(indice)) : "?";
}

links::Placa& Principal::Placa() {
  return links::PlacaPorModo(variables_.Modo, serie_, usb_);
}

void Principal::AbrirPlaca() {
  links::Placa& placa = Placa();
  Avisar(placa, Operacion::Abrir, placa.Abrir());
  RevisarEnlace();
}

void Principal::Fallo(const links::Placa& placa, Operacion operacion,
                      const links::FallaEnlace& falla) {
  for (auto& primera : primerasFallas_) {
    if (!primera) primera = FallaDeOperacion{operacion, placa.Tipo(), falla};
  }
  RevisarEnlace();
  Mostrar(mensajes_, AvisoDeFalla(placa.Tipo(), operacion, falla));
}

void Principal::RevisarEnlace() {
  links::Placa& placa = Placa();
  EnlaceVisto ahora{placa.Tipo(), placa.Nombre(), placa.Conectada()};
  if (enlaceVisto_ == ahora) return;
  enlaceVisto_ = std::move(ahora);
  if (observador_) observador_->EnlaceCambiado();
}

void Principal::MensajesObservados::Mostrar(const std::string& texto, const std::string& titulo,
                                            anfitrion::Icono icono) {
  // The reminder to initialise the board is no failure.
  if (principal_.observador_ && titulo != kTituloInicializacion) {
    principal_.observador_->FallaMostrada(texto);
  }
  if (principal_.peticionesAjenas_ == 0) destino_.Mostrar(texto, titulo, icono);
}

void Principal::AlLeerPuertos(std::function<void(const links::MapaPuertos&)> receptor) {
  alLeerPuertos_ = std::move(receptor);
}

void Principal::LeerPuertos() {
  puertos_ = links::LeerMapaPuertos(funciones_, settings::kArchivoConfiguracion);
  if (seriePropia_) seriePropia_->FijarPuertos(puertos_);
  if (alLeerPuertos_) alLeerPuertos_(puertos_);
}

void Principal::Form_Load() {
  using settings::kArchivoConfiguracion;
  using settings::kSeccion;
  variables_.Modo = settings::Numero(
      funciones_.LeerIni(kArchivoConfiguracion, kSeccion, settings::kClaveModo, "0"));
  variables_.Puerto = settings::Numero(
      funciones_.LeerIni(kArchivoConfiguracion, kSeccion, settings::kClavePuerto, "1"));
  variables_.Baudios =
      funciones_.LeerIni(kArchivoConfiguracion, kSeccion, settings::kClaveBaudios, "9600");
  LeerPuertos();
  canales_ = links::LeerCanales(funciones_, kArchivoConfiguracion);
  if (!canales_.clavesIgnoradas.empty())
    Mostrar(mensajes_, AvisoLimitesIgnorados(canales_.clavesIgnoradas));
  const std::string tolerancia =
      funciones_.LeerIni(kArchivoConfiguracion, kSeccion, kClaveToleranciaGrabacion, "");
  toleranciaToma_ = kToleranciaGrabacion;
  if (!tolerancia.empty()) {
    if (const auto t = ToleranciaDeTexto(tolerancia)) {
      toleranciaToma_ = *t;
    } else {
      Mostrar(mensajes_, AvisoToleranciaIgnorada(tolerancia));
    }
  }
  if (eventos_.Terminando()) return;

  // Selecting a button by program runs no link switch: the window is not loaded yet.
  vista_.SeleccionarOpcion(links::UsaSerie(variables_.Modo) ? 1 : 0);
  AbrirPlaca();
  // Closed while a failure message was up: the window is never shown.
  if (eventos_.Terminando()) return;

  vista_.Mostrar();
  Leer_Posiciones();
  cargado_ = true;
  if (mandos_ && !eventos_.Terminando()) mandos_->Empezar();
}

void Principal::Leer_Posiciones() {
  // The servos stand where the last messages left them: the reads say where that is.
  rampas_.Detener();
  Ocupado ocupado(*this);
  const anfitrion::MensajesSinTormenta::Operacion operacion(mensajes_);
  links::Placa& placa = Placa();
  // With no link the sliders stand at their minimum. A link lost during the refresh (a port that
  // hung up) is no reason to move the servos of the channels after it: their reads fail, like any
  // other.
  const bool conectada = placa.Conectada();
  PlacaMuda muda;
  int sinRespuesta = 0;
  int respondidas = 0;
  for (int i = 0; i < protocol::kCanales; ++i) {
    if (eventos_.Terminando()) return;
    const links::Canal& canal = canales_.canales[static_cast<std::size_t>(i)];
    FijarRango(i);
    vista_.FijarNombreCanal(i, canal.nombre);

    // -1: no position to show (a failed read): the slider stays as it is.
    int leida = canal.minimo;
    bool conocida = false;
    if (!conectada) {
    } else if (muda.Muda()) {
      leida = -1;
    } else {
      const auto r = placa.LeerPosicion(i);
      if (eventos_.Terminando()) return;
      Avisar(placa, Operacion::LeerPosicion, r);
      leida = -1;
      muda.Anotar(r ? std::nullopt : std::optional(r.Falla().motivo));
      if (r) {
        leida = *r;
        conocida = true;
        ++respondidas;
      } else if (r.Falla().motivo == links::Motivo::SinRespuesta ||
                 r.Falla().motivo == links::Motivo::RespuestaIncompleta) {
        ++sinRespuesta;
      }
    }

    // A changed value runs the slider handler, which sends it once the window is loaded. A read
    // that failed leaves the slider as it is, and sends nothing. A position past a limit is the
    // servo's to tell, never the panel's to send: the slider stops at the limit, quietly.
    if (leida == 0) leida = 1;
    // Known before the slider moves, so its handler finds the servo already there.
    if (conocida) {
      rampas_.Situar(i, leida);
    } else {
      rampas_.Olvidar(i);
    }
    if (leida > 0 && !canal.Admite(leida)) {
      MostrarValor(i, leida);
      vista_.FijarTextoValor(i, Texto(leida));
      MostradaEnEtiqueta(i, leida);
    } else {
      // A slider the refresh moves runs its handler, as the user's move would: once loaded, and
      // unless Check1 is set, its channel is sent the position just read.
      if (leida > 0 && leida != Valor(i)) {
        MostrarValor(i, leida);
        MoverCanal(i, leida);
      }
      vista_.FijarTextoValor(i, Texto(Valor(i)));
      MostradaEnEtiqueta(i, Valor(i));
    }
    vista_.FijarTextoNumero(i, Texto(i + 1));
  }
  if (muda.Muda()) {
    Mostrar(mensajes_, AvisoPlacaMuda(placa.Tipo(), placa.Nombre()));
  } else if (sinRespuesta > 0) {
    Mostrar(mensajes_, AvisoCanalesSinRespuesta(sinRespuesta, placa.Nombre()));
  }
}

int Principal::Valor(int indice) const {
  if (indice < 0 || indice >= protocol::kCanales)
    throw anfitrion::Falla("Subíndice fuera del intervalo");
  // During a drag it is what the servo was last sent, while the control's value itself waits for
  // the release.
  return valores_[static_cast<std::size_t>(indice)];
}

int Principal::ValorLimitado(int indice) const {
  const int valor = Valor(indice);  // throws for an index outside the channels
  const links::Canal& canal = canales_.canales[static_cast<std::size_t>(indice)];
  return std::clamp(valor, canal.minimo, canal.maximo);
}

links::Posiciones Principal::PosicionesDeSalida() const {
  links::Posiciones p{};
  for (int i = 0; i < protocol::kCanales; ++i) {
    const links::Canal& canal = canales_.canales[static_cast<std::size_t>(i)];
    const int valor = rampas_.Conocida(i)
                          ? std::clamp(rampas_.Posicion(i), canal.minimo, canal.maximo)
                          : ValorLimitado(i);
    p[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(valor);
  }
  return p;
}

void Principal::VS1_Change(int indice) {
  MoverCanal(indice, vista_.Posicion(indice));
}

void Principal::MoverCanal(int indice, int valor) {
  valores_.at(static_cast<std::size_t>(indice)) = valor;
  // The user took a slider: a playback gives way at once.
  refresco_.Olvidar(indice);
  if (ventanaSecuencia_) ventanaSecuencia_->DeslizadorMovido();
  if (reproductorAjeno_) reproductorAjeno_->Detener();
  // A front end's thumb past the channel's limits moves no servo.
  const bool envia = cargado_ && !vista_.Check1Marcado() && !eventos_.Terminando() &&
                     canales_.canales[static_cast<std::size_t>(indice)].Admite(valor);
  // Paced: the value label follows the ramp's messages.
  if (envia && rampas_.Mover(indice, valor)) return;
  if (envia) {
    links::Placa& placa = Placa();
    if (Avisar(placa, Operacion::EnviarPosicionServo, placa.EnviarPosicionServo(indice, valor))) {
      rampas_.Situar(indice, valor);
    }
  }
  vista_.FijarTextoValor(indice, Texto(valor));
  MostradaEnEtiqueta(indice, valor);
}

void Principal::Option1_Click() {
  if (!cargado_ || ocupado_ > 0) return;
  Ocupado ocupado(*this);
  const anfitrion::MensajesSinTormenta::Operacion operacion(mensajes_);
  variables_.Modo = vista_.OpcionSeleccionada(0) ? 1 : 0;
  funciones_.EscribirIni(settings::kArchivoConfiguracion, settings::kSeccion, settings::kClaveModo,
                         Texto(variables_.Modo));
  mensajes_.Mostrar(kTextoInicialice, kTituloInicializacion, anfitrion::Icono::Informacion);
  if (eventos_.Terminando()) return;

  if (!links::UsaSerie(variables_.Modo)) {
    // The controller is given a second after the USB device is let go.
    Placa().Cerrar();
    funciones_.Esperar(1);
    if (eventos_.Terminando()) return;
  }
  AbrirPlaca();
  Leer_Posiciones();
  EnlaceCambiado();
}

std::optional<FallaDeOperacion> Principal::EnviarPosiciones() {
  PrimeraFalla primera(*this);
  links::Placa& placa = Placa();
  links::Posiciones posiciones{};
  std::vector<std::pair<int, int>> acompasadas;
  // Limits are whole numbers in 1..255, so every limited thumb travels as a byte.
  for (int i = 0; i < protocol::kCanales; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const int valor = ValorLimitado(i);
    if (rampas_.Acompasa(i)) {
      // It goes paced; the "T" holds it where it stands.
      acompasadas.emplace_back(i, valor);
      const links::Canal& canal = canales_.canales[k];
      posiciones[k] =
          static_cast<std::uint8_t>(std::clamp(rampas_.Posicion(i), canal.minimo, canal.maximo));
    } else {
      posiciones[k] = static_cast<std::uint8_t>(valor);
    }
  }
  if (acompasadas.size() < static_cast<std::size_t>(protocol::kCanales)) {
    if (!Avisar(placa, Operacion::EnviarPosicion, placa.EnviarPosicion(posiciones))) {
      return primera.Falla();
    }
    for (int i = 0; i < protocol::kCanales; ++i) {
      if (!rampas_.Acompasa(i)) rampas_.Situar(i, posiciones[static_cast<std::size_t>(i)]);
    }
  }
  for (const auto& [indice, valor] : acompasadas) rampas_.Mover(indice, valor);
  return primera.Falla();
}

void Principal::Command1_Click() {
  if (eventos_.Terminando()) return;
  EnviarPosiciones();
}

void Principal::Command2_Click() {
  if (ocupado_ > 0) return;
  EnviarInicio(std::nullopt);
}

std::optional<FallaDeOperacion> Principal::EnviarInicio(
    const std::optional<std::vector<std::pair<int, int>>>& posiciones) {
  PrimeraFalla primera(*this);
  Ocupado ocupado(*this);
  const anfitrion::MensajesSinTormenta::Operacion operacion(mensajes_);
  const std::size_t n = posiciones ? posiciones->size() : protocol::kCanales;
  for (std::size_t k = 0; k < n; ++k) {
    if (eventos_.Terminando()) break;
    // Each slider read as its turn comes: one moved meanwhile is stored where it stands.
    const auto [indice, posicion] =
        posiciones ? (*posiciones)[k]
                   : std::pair<int, int>{static_cast<int>(k), ValorLimitado(static_cast<int>(k))};
    links::Placa& placa = Placa();
    Avisar(placa, Operacion::EnviarComandoInicio, placa.EnviarComandoInicio(indice, posicion));
  }
  return primera.Falla();
}

std::optional<FallaDeOperacion> Principal::MoverDeslizadores(
    const std::vector<std::pair<int, int>>& posiciones) {
  PrimeraFalla primera(*this);
  for (const auto& [indice, posicion] : posiciones) {
    if (eventos_.Terminando()) break;
    MostrarValor(indice, posicion);
    MoverCanal(indice, Valor(indice));
  }
  return primera.Falla();
}

void Principal::Command3_Click() {
  if (ocupado_ > 0 || dialogoPuerto_ || eventos_.Terminando()) return;
  DialogoPuerto dialogo(*this);
  dialogoPuerto_ = true;
  OcupadoCambio();
  vista_.MostrarDialogoPuerto(dialogo);
  dialogoPuerto_ = false;
  OcupadoCambio();
}

bool Principal::AplicarPuerto(int puerto, int indiceVelocidad, const std::string& velocidad,
                              bool recordarInicializar) {
  Ocupado ocupado(*this);
  const anfitrion::MensajesSinTormenta::Operacion operacion(mensajes_);
  using settings::kArchivoConfiguracion;
  using settings::kSeccion;
  funciones_.EscribirIni(kArchivoConfiguracion, kSeccion, settings::kClavePuerto,
                         std::to_string(puerto));
  funciones_.EscribirIni(
      kArchivoConfiguracion, kSeccion, settings::kClaveBaudios,
      indiceVelocidad >= 0 ? std::string(settings::SinBlancos(velocidad)) : velocidad);
  variables_.Baudios = velocidad;
  variables_.Puerto = static_cast<std::int16_t>(puerto);

  if (indiceVelocidad >= 0 && links::EnviaVelocidad(variables_.Modo)) {
    links::Placa& placa = Placa();
    Avisar(placa, Operacion::EnviarVelocidad, placa.EnviarVelocidad(indiceVelocidad));
  }
  if (eventos_.Terminando()) return false;

  if (variables_.Baudios != variables_.BaudiosAnterior) {
    variables_.BaudiosAnterior = velocidad;
    if (recordarInicializar) {
      mensajes_.Mostrar(kTextoInicialice, kTituloInicializacion, anfitrion::Icono::Informacion);
      if (eventos_.Terminando()) return false;
    }
  }

  Placa().Cerrar();
  AbrirPlaca();
  Leer_Posiciones();
  EnlaceCambiado();
  return true;
}

bool Principal::QueryUnload() {
  if (!ventanaSecuencia_) return true;
  return ventanaSecuencia_->AntesDeCerrarPrincipal();
}

void Principal::Form_Unload() {
  // Ends every wait at once, so a handler in the middle of an exchange returns and sends nothing
  // more.
  eventos_.Terminar();
  // A take still recording goes with the program, unasked.
  grabadora_.Terminar();
  rampas_.Detener();
  if (reproductorAjeno_) reproductorAjeno_->Detener();
  if (dialogoCanales_) dialogoCanales_->Cerrar();
  if (ventanaSecuencia_) ventanaSecuencia_->Cerrar();
  if (ventanaMando_) ventanaMando_->Cerrar_Click();
}

void Principal::MostradaEnEtiqueta(int indice, int posicion) {
  int& mostrada = posicionesMostradas_.at(static_cast<std::size_t>(indice));
  const bool cambia = mostrada != posicion;
  mostrada = posicion;
  if (dialogoCanales_) dialogoCanales_->PosicionCambiada(indice);
  if (cambia && observador_) observador_->PosicionMostrada(indice, posicion);
}

void Principal::AbrirCanales() {
  if (!cargado_ || eventos_.Terminando()) return;
  std::erase_if(canalesCerrados_, [](const auto& d) { return !d->EnUso(); });
  if (!dialogoCanales_) {
    // Its load reads the board, which the refresh or a switch may be using.
    if (ocupado_ > 0) return;
    dialogoCanales_ = std::make_unique<DialogoCanales>(*this);
  }
  vista_.MostrarCanales(*dialogoCanales_);
}

void Principal::CanalesCerrados() {
  if (!dialogoCanales_) return;
  canalesCerrados_.push_back(std::move(dialogoCanales_));
  std::erase_if(canalesCerrados_, [](const auto& d) { return !d->EnUso(); });
}

void Principal::AbrirSecuencia() {
  if (!cargado_ || eventos_.Terminando()) return;
  std::erase_if(secuenciasCerradas_, [](const auto& v) { return !v->EnUso(); });
  if (!ventanaSecuencia_) ventanaSecuencia_ = std::make_unique<VentanaSecuencia>(*this);
  vista_.MostrarSecuencia(*ventanaSecuencia_);
}

void Principal::SecuenciaCerrada() {
  if (!ventanaSecuencia_) return;
  secuenciasCerradas_.push_back(std::move(ventanaSecuencia_));
  std::erase_if(secuenciasCerradas_, [](const auto& v) { return !v->EnUso(); });
}

void Principal::UsarMandos(links::PlataformaMandos& plataforma) {
  if (mandos_) return;
  mandos_ = std::make_unique<Mandos>(*this, plataforma);
  if (cargado_ && !eventos_.Terminando()) mandos_->Empezar();
}

void Principal::AbrirMando() {
  if (!cargado_ || !mandos_ || eventos_.Terminando()) return;
  if (!ventanaMando_) ventanaMando_ = std::make_unique<VentanaMando>(*this, *mandos_);
  vista_.MostrarMando(*ventanaMando_);
}

void Principal::MandoCerrado() {
  // Its handlers never wait, so it goes at once.
  ventanaMando_.reset();
}

void Principal::FijarPose(const links::Posiciones& posiciones) {
  // A playback's message went: the servos stand where it sent them, and no ramp goes on.
  if (Reproduciendo()) {
    rampas_.Detener();
    for (int i = 0; i < protocol::kCanales; ++i) {
      rampas_.Situar(i, posiciones[static_cast<std::size_t>(i)]);
    }
  }
  for (int i = 0; i < protocol::kCanales; ++i) {
    MostrarValor(i, posiciones[static_cast<std::size_t>(i)]);
    vista_.FijarTextoValor(i, Texto(Valor(i)));
    MostradaEnEtiqueta(i, Valor(i));
  }
}

void Principal::MostrarPendientes(const RefrescoEspaciado::Pendientes& pendientes) {
  for (int i = 0; i < protocol::kCanales; ++i) {
    const int p = pendientes[static_cast<std::size_t>(i)];
    if (p < 0) continue;
    MostrarValor(i, p);
    vista_.FijarTextoValor(i, Texto(Valor(i)));
    MostradaEnEtiqueta(i, Valor(i));
  }
}

void Principal::MostrarValor(int indice, int valor) {
  const links::Canal& canal = canales_.canales.at(static_cast<std::size_t>(indice));
  valor = std::clamp(valor, canal.minimo, canal.maximo);
  valores_[static_cast<std::size_t>(indice)] = valor;
  vista_.FijarValor(indice, valor);
}

void Principal::FijarRango(int indice) {
  const links::Canal& canal = canales_.canales.at(static_cast<std::size_t>(indice));
  int& valor = valores_[static_cast<std::size_t>(indice)];
  valor = std::clamp(valor, canal.minimo, canal.maximo);
  vista_.FijarRango(indice, canal.minimo, canal.maximo);
}

void Principal::EnlaceCambiado() {
  RevisarEnlace();
  if (dialogoCanales_ && !eventos_.Terminando()) dialogoCanales_->EnlaceCambiado();
}

void Principal::AplicarCanales(const links::AjustesCanales& canales) {
  canales_ = canales;
  // The range clamps a slider past it, which sends nothing; the label goes on showing where the
  // servo stands.
  for (int i = 0; i < protocol::kCanales; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const int mostrada = posicionesMostradas_[k];
    FijarRango(i);
    vista_.FijarNombreCanal(i, canales_.canales[k].nombre);
    vista_.FijarTextoValor(i, Texto(mostrada));
    MostradaEnEtiqueta(i, mostrada);
  }
  if (ventanaSecuencia_) ventanaSecuencia_->CanalesCambiados();
  if (ventanaMando_) ventanaMando_->CanalesCambiados();
  if (observador_) observador_->CanalesCambiados();
}

void Principal::GuardarPose(const std::string& ruta) {
  if (!cargado_ || ocupado_ > 0 || eventos_.Terminando()) return;
  if (const auto falla = GuardarPoseEn(ruta)) {
    mensajes_.Mostrar(std::string(kFallaGuardarPose) + *falla, anfitrion::kTituloError,
                      anfitrion::Icono::Advertencia);
  }
}

std::optional<std::string> Principal::GuardarPoseEn(const std::string& ruta) {
  poses::Pose pose;
  for (int i = 0; i < protocol::kCanales; ++i) {
    pose.posiciones[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(Valor(i));
  }
  // The settings name the channels; a name the file saved over gives a channel they leave
  // unnamed survives.
  const auto antes = poses::LeerPose(ruta);
  pose.nombres =
      links::NombresAGuardar(canales_, antes ? antes->nombres : std::map<int, std::string>{});
  if (const auto guardada = poses::GuardarPose(ruta, pose); !guardada) {
    return guardada.Falla().Texto();
  }
  return std::nullopt;
}

void Principal::CargarPose(const std::string& ruta) {
  if (!cargado_ || ocupado_ > 0 || eventos_.Terminando()) return;
  const PoseCargada cargada = CargarPoseDe(ruta);
  if (cargada.fallaArchivo) {
    mensajes_.Mostrar(std::string(kFallaCargarPose) + *cargada.fallaArchivo,
                      anfitrion::kTituloError, anfitrion::Icono::Advertencia);
    return;
  }
  if (cargada.fuera) {
    const int i = cargada.fuera->canal - 1;
    Mostrar(mensajes_, AvisoPoseFueraDeLimites(i, canales_.canales[static_cast<std::size_t>(i)],
                                               cargada.fuera->posicion));
    return;
  }
  // Names are only words: the pose loads whatever they say, and a file is told about once.
  if (!cargada.nombresDistintos.empty()) {
    const Aviso aviso = AvisoNombresDistintos(ruta, cargada.nombresDistintos);
    if (nombresAvisados_.insert(ruta + '\n' + aviso.texto).second) Mostrar(mensajes_, aviso);
  }
}

Principal::PoseCargada Principal::CargarPoseDe(const std::string& ruta) {
  PoseCargada cargada;
  const auto leida = poses::LeerPose(ruta);
  if (!leida) {
    cargada.fallaArchivo = leida.Falla().Texto();
    return cargada;
  }
  const poses::Pose& pose = *leida;
  if (auto fuera = links::PrimeraFueraDeLimites(canales_, pose.posiciones)) {
    cargada.fuera = std::move(fuera);
    return cargada;
  }
  FijarPose(pose.posiciones);
  cargada.fallaPlaca = EnviarPosiciones();
  cargada.nombresDistintos = links::NombresDistintos(canales_, pose.nombres);
  return cargada;
}

bool Principal::Reproduciendo() const {
  return reproductorAjeno_ != nullptr || (ventanaSecuencia_ && ventanaSecuencia_->Reproduciendo());
}

bool Principal::DetenerReproduccion() {
  const bool habia = Reproduciendo();
  if (reproductorAjeno_) reproductorAjeno_->Detener();
  if (ventanaSecuencia_) ventanaSecuencia_->DetenerReproduccion();
  return habia;
}

void Principal::PasoReproducido(int paso, const std::string& nombre) {
  if (observador_) observador_->PasoReproducido(paso, nombre);
}

void Principal::PrepararReproductor(
    poses::Reproductor& reproductor, const poses::Secuencia& secuencia,
    std::function<void(const links::Posiciones&, std::size_t paso)> ademas) {
  reproductor.SeguirReglas(canales_);
  reproductor.AlEnviarCada([this, &secuencia, ademas = std::move(ademas), anunciado = -1](
                               const links::Posiciones& posiciones, std::size_t paso) mutable {
    if (anunciado < 0) rampas_.Detener();
    for (int i = 0; i < protocol::kCanales; ++i) {
      rampas_.Situar(i, posiciones[static_cast<std::size_t>(i)]);
    }
    refresco_.Poner(posiciones);
    if (static_cast<int>(paso) != anunciado) {
      anunciado = static_cast<int>(paso);
      PasoReproducido(anunciado, secuencia.pasos.at(paso).nombre);
    }
    if (ademas) ademas(posiciones, paso);
  });
}

Principal::ReproduccionAjena::ReproduccionAjena(Principal& principal,
                                                poses::Reproductor& reproductor)
    : principal_(principal), anterior_(principal.reproductorAjeno_) {
  // The playback takes the servos from where the ramps' last messages left them.
  principal_.rampas_.Detener();
  principal_.reproductorAjeno_ = &reproductor;
}

Principal::ReproduccionAjena::~ReproduccionAjena() {
  principal_.reproductorAjeno_ = anterior_;
}

Principal::PeticionAjena::PeticionAjena(Principal& principal) : principal_(principal) {
  ++principal_.peticionesAjenas_;
}

Principal::PeticionAjena::~PeticionAjena() {
  --principal_.peticionesAjenas_;
}

Principal::PrimeraFalla::PrimeraFalla(Principal& principal)
    : principal_(principal), nivel_(principal.primerasFallas_.size()) {
  principal_.primerasFallas_.emplace_back();
}

Principal::PrimeraFalla::~PrimeraFalla() {
  principal_.primerasFallas_.resize(nivel_);
}

std::optional<FallaDeOperacion> Principal::PrimeraFalla::Falla() const {
  return principal_.primerasFallas_.at(nivel_);
}

void Principal::OcupadoCambio() {
  const bool ahora = Ocupada();
  if (ahora == ocupadaVista_) return;
  ocupadaVista_ = ahora;
  if (observador_) observador_->OcupadoCambiado(ahora);
}

Principal::Ocupado::Ocupado(Principal& principal) : principal_(principal) {
  if (principal_.ocupado_++ == 0) principal_.vista_.MostrarOcupado(true);
  principal_.OcupadoCambio();
}

Principal::Ocupado::~Ocupado() {
  if (--principal_.ocupado_ == 0) principal_.vista_.MostrarOcupado(false);
  principal_.OcupadoCambio();
}

}  // namespace ktz::panel
