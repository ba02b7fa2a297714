#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What each command puts on the wire, for the same board on either link: the command line and the
// messages the board receives, letter first. The board starts with every servo at 128, PWM start
// 10 + channel and width 20 + channel (so no read answers 0); the pose file given as POSE holds
// 1 + channel.
namespace ktz::prueba {

using Mensajes = std::vector<std::vector<std::uint8_t>>;

struct CasoOrden {
  const char* nombre;
  std::vector<std::string> argumentos;  // "POSE" stands for the pose file's path
  Mensajes esperados;
  bool soloUsb = false;
};

inline Mensajes Lecturas(char letra = 'P') {
  Mensajes m;
  for (std::uint8_t c = 0; c < 28; ++c) m.push_back({static_cast<std::uint8_t>(letra), c});
  return m;
}

inline std::vector<std::uint8_t> T(std::uint8_t base, bool creciente) {
  std::vector<std::uint8_t> t{'T'};
  for (std::uint8_t c = 0; c < 28; ++c) t.push_back(creciente ? base + c : base);
  return t;
}

inline Mensajes Inicios(bool dePose) {
  Mensajes m = dePose ? Mensajes{} : Lecturas();
  for (std::uint8_t c = 0; c < 28; ++c) {
    m.push_back({'I', c, static_cast<std::uint8_t>(dePose ? 1 + c : 128)});
  }
  return m;
}

inline std::vector<CasoOrden> CasosOrdenes() {
  std::vector<std::string> veintiocho{"all"};
  for (int c = 0; c < 28; ++c) veintiocho.push_back(std::to_string(1 + c));
  return {
      {"GetSome", {"get", "3", "28"}, {{'P', 2}, {'P', 27}}},
      {"GetAll", {"get"}, Lecturas()},
      {"Set", {"set", "5=200", "1=1", "28=255"}, {{'S', 4, 200}, {'S', 0, 1}, {'S', 27, 255}}},
      {"AllOne", {"all", "77"}, {T(77, false)}},
      {"AllTwentyEight", veintiocho, {T(1, true)}},
      {"AllFromPose", {"all", "--pose", "POSE"}, {T(1, true)}},
      {"StoreCurrent", {"store"}, Inicios(false)},
      {"StorePose", {"store", "--pose", "POSE"}, Inicios(true)},
      {"Speed", {"speed", "57600"}, {{'A', 3}}},
      {"PoseSave", {"pose", "save", "POSE"}, Lecturas()},
      {"PoseLoad", {"pose", "load", "POSE"}, {T(1, true)}},
      {"PwmReadOne", {"pwm", "3"}, {{'Q', 2}, {'R', 2}}, true},
      {"PwmSet", {"pwm", "3", "40", "50"}, {{'O', 2, 40}, {'N', 2, 50}}, true},
      {"Id", {"id"}, {{'Z', 13}}, true},
  };
}

}  // namespace ktz::prueba
