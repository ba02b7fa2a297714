/*
 * Exercises the simulated servo board. AtenderSerie and AtenderUsb each take one message, change
 * the board's state and return what it sends back: timed pieces on serial, fixed-length input
 * reports on USB. A Fallas set given to FijarFallas shapes those answers with delays, splitting, a
 * missing carriage return, bursts, fixed values, silence, garbage or a hang-up after N messages.
 * Each message carried out also goes into the record, which can be traced to a stream, limited,
 * watched with a callback and waited on from another thread.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sim/controlador.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using ktz::sim::Configuracion;
using ktz::sim::Controlador;
using ktz::sim::Enlace;
using ktz::sim::Fallas;
using ktz::sim::RespuestaSerie;

// A board with recognisable contents: start positions 10+ch, PWM start 60+ch, width 90+ch.
Configuracion Conocida() {
  // Each value names its channel, so channel 3's position reads back as 13, its PWM start as 63
  // and its width as 93.
  Configuracion c;
  for (int ch = 0; ch < ktz::sim::kCanales; ++ch) {
    c.posicionesInicio[ch] = static_cast<std::uint8_t>(10 + ch);
    c.inicioPwm[ch] = static_cast<std::uint8_t>(60 + ch);
    c.anchoPwm[ch] = static_cast<std::uint8_t>(90 + ch);
  }
  c.identificacion = "KTZ-Servo 28 v1.0";
  return c;
}

// Everything a serial answer sends, its pieces joined.
Bytes Junto(const RespuestaSerie& r) {
  Bytes b;
  for (const auto& t : r.trozos) b.insert(b.end(), t.bytes.begin(), t.bytes.end());
  return b;
}

Bytes Texto(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

Bytes Todas(std::uint8_t valor) {
  // 'T' then 28 copies of the same value, 29 bytes in all.
  Bytes m(29, valor);
  m[0] = 'T';
  return m;
}

TEST(Controlador, AnswersEachCommandOnTheSerialLine) {
  struct Caso {
    const char* nombre;
    Bytes mensaje;
    Bytes respuesta;
  };
  // Answers follow the Conocida values: 'P' 3 gives 10+3 = 13 and then CR, which is also 13; 'P'
  // 27 gives 37, 'Q' 1 gives 61 and 'R' 2 gives 92.
  const Caso casos[] = {
      {"P answers the position then CR", {'P', 3}, {13, 13}},
      {"P last channel", {'P', 27}, {37, 13}},
      {"Q answers the PWM start", {'Q', 1}, {61, 13}},
      {"R answers the PWM width", {'R', 2}, {92, 13}},
      {"I acknowledges", {'I', 0, 200}, Texto("OK\r")},
      {"A acknowledges", {'A', 3}, Texto("OK\r")},
      {"Z answers the identification", {'Z', 13}, Texto("KTZ-Servo 28 v1.0\r")},
      {"S answers nothing", {'S', 1, 200}, {}},
      {"T answers nothing", Todas(7), {}},
      {"O answers nothing", {'O', 1, 7}, {}},
      {"N answers nothing", {'N', 1, 7}, {}},
      {"P beyond channel 27 is ignored", {'P', 28}, {}},
      {"I beyond channel 27 is ignored", {'I', 200, 5}, {}},
      {"unknown letter is ignored", {'X', 1}, {}},
      {"message cut short is ignored", {'S', 1}, {}},
  };
  for (const auto& c : casos) {
    Controlador ctl(Conocida());
    // A fresh board for each case, so one command's change never shows in a later case.
    const auto r = ctl.AtenderSerie(c.mensaje);
    EXPECT_EQ(Junto(r), c.respuesta) << c.nombre;
    EXPECT_FALSE(r.desconectar) << c.nombre;
  }
}

TEST(Controlador, MessagesChangeOnlyWhatTheyName) {
  Controlador ctl(Conocida());
  ctl.AtenderSerie(Bytes{'S', 4, 200});
  EXPECT_EQ(ctl.Posicion(4), 200);
  // Channel 5 keeps its Conocida value, 10+5.
  EXPECT_EQ(ctl.Posicion(5), 15);

  // "I" stores a start position and moves nothing.
  ctl.AtenderSerie(Bytes{'I', 5, 99});
  EXPECT_EQ(ctl.PosicionInicio(5), 99);
  EXPECT_EQ(ctl.Posicion(5), 15);

  ctl.AtenderSerie(Todas(77));
  for (int ch = 0; ch < ktz::sim::kCanales; ++ch) EXPECT_EQ(ctl.Posicion(ch), 77) << ch;

  ctl.AtenderSerie(Bytes{'O', 2, 33});
  ctl.AtenderSerie(Bytes{'N', 2, 44});
  EXPECT_EQ(ctl.InicioPwm(2), 33);
  EXPECT_EQ(ctl.AnchoPwm(2), 44);
  EXPECT_EQ(ctl.InicioPwm(3), 63);

  ctl.AtenderSerie(Bytes{'A', 4});
  EXPECT_EQ(ctl.IndiceVelocidad(), 4);
  ctl.AtenderSerie(Bytes{'A', 5});  // no such speed: the old one stays
  EXPECT_EQ(ctl.IndiceVelocidad(), 4);

  // Channels beyond 27 touch nothing (and do not wrap onto another channel).
  ctl.AtenderSerie(Bytes{'S', 28, 1});
  // 255 would land on channel 3 if it were taken modulo 28 (255 = 9·28 + 3), and channel 3 still
  // reads 77.
  ctl.AtenderSerie(Bytes{'S', 255, 1});
  ctl.AtenderSerie(Bytes{'O', 28, 1});
  for (int ch = 0; ch < ktz::sim::kCanales; ++ch) EXPECT_EQ(ctl.Posicion(ch), 77) << ch;
  // 'O' 28 left channel 27's PWM start at 60+27.
  EXPECT_EQ(ctl.InicioPwm(27), 87);

  // Power cycle: the servos take their start positions, the stored values stay.
  ctl.Reiniciar();
  // Channel 5 takes the 99 stored by 'I' and channel 6 its Conocida 16; the 77 from 'T' is gone.
  EXPECT_EQ(ctl.Posicion(5), 99);
  EXPECT_EQ(ctl.Posicion(6), 16);
  EXPECT_EQ(ctl.IndiceVelocidad(), 4);
  EXPECT_EQ(ctl.AnchoPwm(2), 44);
}

TEST(Controlador, DefaultBoardStartsCentredAt9600) {
  Controlador ctl;
  EXPECT_EQ(ctl.Posicion(0), 128);
  EXPECT_EQ(ctl.Posicion(27), 128);
  EXPECT_EQ(ctl.IndiceVelocidad(), 0);
  EXPECT_THAT(ctl.Identificacion(), testing::StartsWith("KTZ-Servo 28"));
  // Bounds are checked on reads and writes alike: 28 and -1 both throw.
  EXPECT_THROW(ctl.Posicion(28), std::out_of_range);
  EXPECT_THROW(ctl.FijarPosicion(-1, 1), std::out_of_range);
}

TEST(Controlador, AnswersOverUsbInTheLastByteOfOneReport) {
  struct Caso {
    const char* nombre;
    Bytes datos;  // the output report without its report number
    std::size_t longitudEntrada;
    std::vector<Bytes> reportes;
  };
  // Byte 0 of each report is the report number and the answer is its last byte: 13 (10+3) at index
  // 64 for 'P' 3, 64 (60+4) for 'Q' 4 in a 9-byte report, and 95 (90+5) right after the number for
  // 'R' 5 in a 2-byte report.
  Bytes p65(65, 0), q9(9, 0), r2(2, 0);
  p65[1] = 'P', p65[2] = 3, p65[64] = 13;
  q9[1] = 'Q', q9[2] = 4, q9[8] = 64;
  r2[1] = 95;
  // With the report number this 64-byte payload fills a 65-byte report to the end; the answer
  // still takes index 64.
  Bytes largo(64, 0);
  largo[0] = 'P', largo[1] = 3;
  const Caso casos[] = {
      {"P, 65-byte input", largo, 65, {p65}},
      {"Q, 9-byte input", {'Q', 4}, 9, {q9}},
      {"R, 2-byte input: only the value follows the number", {'R', 5}, 2, {r2}},
      {"P, 1-byte input: nothing but the number", {'P', 3}, 1, {Bytes{0}}},
      {"S answers nothing", {'S', 3, 9}, 65, {}},
      {"I answers nothing over USB", {'I', 3, 9}, 65, {}},
      {"A answers nothing over USB", {'A', 1}, 65, {}},
      {"O answers nothing", {'O', 3, 9}, 65, {}},
      {"P beyond channel 27", {'P', 40}, 65, {}},
      {"unknown letter", {'x', 3}, 65, {}},
      {"empty report", {}, 65, {}},
  };
  for (const auto& c : casos) {
    Controlador ctl(Conocida());
    EXPECT_EQ(ctl.AtenderUsb(c.datos, c.longitudEntrada).reportes, c.reportes) << c.nombre;
  }
}

TEST(Controlador, UsbIgnoresTheLeftoversBehindAMessage) {
  Controlador ctl(Conocida());
  // "P" 5 over the remains of an earlier "T": positions 1..27 are still in the buffer.
  Bytes datos = Todas(250);
  datos[0] = 'P';
  datos[1] = 5;
  const auto r = ctl.AtenderUsb(datos, 65);
  ASSERT_EQ(r.reportes.size(), 1u);
  // 15 is channel 5's position; the 27 trailing 250s are neither carried out nor recorded.
  EXPECT_EQ(r.reportes[0].back(), 15);
  EXPECT_EQ(ctl.Posicion(6), 16);  // the leftovers moved nothing
  const auto registro = ctl.registro().Mensajes();
  ASSERT_EQ(registro.size(), 1u);
  EXPECT_EQ(registro[0].bytes, Bytes({'P', 5}));
  EXPECT_EQ(registro[0].enlace, Enlace::Usb);
}

TEST(Controlador, UsbMessageCutShortByASmallReportIsNotCarriedOut) {
  Controlador ctl(Conocida());
  // An 8-byte payload carries "T" and only seven positions.
  ctl.AtenderUsb(Bytes{'T', 1, 2, 3, 4, 5, 6, 7}, 65);
  // Channel 0 keeps 10+0 and nothing is recorded.
  EXPECT_EQ(ctl.Posicion(0), 10);
  EXPECT_EQ(ctl.registro().Cantidad(), 0u);
}

TEST(Controlador, UsbIdentificationSpansSeveralReports) {
  Controlador ctl(Conocida());
  const auto r = ctl.AtenderUsb(Bytes{'Z', 13}, 65);
  ASSERT_GE(r.reportes.size(), 2u);
  std::string texto;
  // Text is collected up to the first zero of each report, so the padding stays out of the string.
  for (const auto& rep : r.reportes) {
    ASSERT_EQ(rep.size(), 65u);
    EXPECT_EQ(rep[0], 0);
    for (std::size_t i = 1; i < rep.size() && rep[i] != 0; ++i) texto += static_cast<char>(rep[i]);
  }
  EXPECT_EQ(texto, "KTZ-Servo 28 v1.0");
}

TEST(Controlador, SerialFaultsShapeTheAnswer) {
  struct Caso {
    const char* nombre;
    Fallas fallas;
    Bytes mensaje;
    std::vector<ktz::sim::Trozo> trozos;
  };
  Fallas lento;
  lento.retardo = 120ms;
  Fallas troceado;
  troceado.troceado = true;
  troceado.pausaEntreBytes = 30ms;
  troceado.retardo = 5ms;
  Fallas sinCr;
  sinCr.sinRetornoDeCarro = true;
  Fallas rafaga;
  rafaga.rafaga = {1, 2, 13};
  Fallas fijo;
  fijo.valorFijo = ktz::sim::ValorFijo{3, 0};
  Fallas callado;
  callado.silencioso = true;
  // Each piece pairs the pause before it with its bytes. 'P' 1 answers 11 (10+1) and CR; split
  // mode sends "OK" and CR one byte at a time, the first after retardo and the rest after
  // pausaEntreBytes; the fixed value {3, 0} makes channel 3 read 0 while channel 4 still reads 14.
  const Caso casos[] = {
      {"delay before the answer", lento, {'P', 1}, {{120ms, {11, 13}}}},
      {"split into single bytes",
       troceado,
       {'I', 1, 1},
       {{5ms, {'O'}}, {30ms, {'K'}}, {30ms, {13}}}},
      {"no carriage return", sinCr, {'P', 1}, {{0ms, {11}}}},
      {"unsolicited burst after an answer", rafaga, {'P', 1}, {{0ms, {11, 13}}, {0ms, {1, 2, 13}}}},
      {"unsolicited burst after a silent command", rafaga, {'S', 1, 5}, {{0ms, {1, 2, 13}}}},
      {"fixed value on its channel", fijo, {'P', 3}, {{0ms, {0, 13}}}},
      {"fixed value leaves other channels", fijo, {'P', 4}, {{0ms, {14, 13}}}},
      {"silent", callado, {'P', 1}, {}},
  };
  for (const auto& c : casos) {
    Controlador ctl(Conocida());
    ctl.FijarFallas(c.fallas);
    const auto r = ctl.AtenderSerie(c.mensaje);
    ASSERT_EQ(r.trozos.size(), c.trozos.size()) << c.nombre;
    for (std::size_t i = 0; i < r.trozos.size(); ++i) {
      EXPECT_EQ(r.trozos[i].pausa, c.trozos[i].pausa) << c.nombre << " piece " << i;
      EXPECT_EQ(r.trozos[i].bytes, c.trozos[i].bytes) << c.nombre << " piece " << i;
    }
  }
}

TEST(Controlador, UsbFaultsShapeTheReports) {
  Controlador ctl(Conocida());
  Fallas f;
  f.retardo = 80ms;
  f.rafaga = {7, 8};
  f.valorFijo = ktz::sim::ValorFijo{2, 200};
  ctl.FijarFallas(f);
  // Channel 2 would read 12; the fixed value makes it 200. The burst comes as a second report of
  // the same length, padded with zeros, and the delay comes back in retardo instead of in the
  // reports.
  const auto r = ctl.AtenderUsb(Bytes{'P', 2}, 9);
  EXPECT_EQ(r.retardo, 80ms);
  EXPECT_EQ(r.reportes,
            (std::vector<Bytes>{{0, 'P', 2, 0, 0, 0, 0, 0, 200}, {0, 7, 8, 0, 0, 0, 0, 0, 0}}));
  // Faults that only shape serial text leave reports alone.
  Fallas serie;
  serie.sinRetornoDeCarro = true;
  serie.troceado = true;
  ctl.FijarFallas(serie);
  // FijarFallas replaces the whole set, so the fixed value and the burst no longer apply and
  // channel 2 reads its own 12.
  EXPECT_EQ(ctl.AtenderUsb(Bytes{'P', 2}, 3).reportes, std::vector<Bytes>{Bytes({0, 0, 12})});
}

TEST(Controlador, SilentBoardStillObeys) {
  Controlador ctl(Conocida());
  Fallas f;
  f.silencioso = true;
  ctl.FijarFallas(f);
  // Silence drops only the answers; the 'S' still moves channel 0 to 222.
  EXPECT_TRUE(ctl.AtenderSerie(Bytes{'S', 0, 222}).trozos.empty());
  EXPECT_TRUE(ctl.AtenderUsb(Bytes{'P', 0}, 65).reportes.empty());
  EXPECT_EQ(ctl.Posicion(0), 222);
}

TEST(Controlador, GarbageReplacesAnswersAndNeverHoldsACarriageReturn) {
  Controlador ctl(Conocida());
  Fallas f;
  f.basura = true;
  ctl.FijarFallas(f);
  // Every one of the 50 garbage answers must be non-empty and free of byte 13.
  for (int i = 0; i < 50; ++i) {
    const Bytes b = Junto(ctl.AtenderSerie(Bytes{'P', 1}));
    ASSERT_FALSE(b.empty());
    EXPECT_THAT(b, testing::Not(testing::Contains(13)));
  }
  EXPECT_TRUE(Junto(ctl.AtenderSerie(Bytes{'S', 1, 1})).empty()) << "no answer, no garbage";
  // Over USB the report is noise; its last byte is not the position.
  bool distinto = false;
  // Eight tries, since noise could match 11, channel 1's real position, by chance.
  for (int i = 0; i < 8; ++i) {
    const auto r = ctl.AtenderUsb(Bytes{'P', 1}, 65);
    ASSERT_EQ(r.reportes.size(), 1u);
    distinto = distinto || r.reportes[0].back() != 11;
  }
  EXPECT_TRUE(distinto);
}

TEST(Controlador, DropsTheLinkAfterNMessages) {
  Controlador ctl(Conocida());
  Fallas f;
  f.desconectarTras = 2;
  ctl.FijarFallas(f);
  EXPECT_FALSE(ctl.AtenderSerie(Bytes{'S', 0, 1}).desconectar);
  EXPECT_FALSE(ctl.Desconectado());
  const auto segundo = ctl.AtenderSerie(Bytes{'P', 0});
  EXPECT_TRUE(segundo.desconectar);
  // 'P' 0 reads 1, the value the first 'S' set.
  EXPECT_EQ(Junto(segundo), Bytes({1, 13})) << "the last message is still answered";
  EXPECT_TRUE(ctl.Desconectado());
  // Once dropped nothing more is obeyed or answered.
  EXPECT_TRUE(ctl.AtenderSerie(Bytes{'P', 0}).trozos.empty());
  EXPECT_TRUE(ctl.AtenderUsb(Bytes{'S', 0, 99}, 65).reportes.empty());
  // The USB 'S' 0 99 after the drop was not carried out.
  EXPECT_EQ(ctl.Posicion(0), 1);
}

TEST(Controlador, RecordsEveryMessageWithItsLinkAndTime) {
  Controlador ctl;
  const auto antes = std::chrono::steady_clock::now();
  ctl.AtenderSerie(Bytes{'P', 1});
  // The 'x' and 'y' after the 'S' arguments are left out of the recorded bytes.
  ctl.AtenderUsb(Bytes{'S', 2, 3, 'x', 'y'}, 65);
  ctl.AtenderSerie(Bytes{'Q', 4});
  const auto m = ctl.registro().Mensajes();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].bytes, Bytes({'P', 1}));
  EXPECT_EQ(m[0].enlace, Enlace::Serie);
  EXPECT_EQ(m[1].bytes, Bytes({'S', 2, 3}));
  EXPECT_EQ(m[1].enlace, Enlace::Usb);
  EXPECT_GE(m[0].instante, antes);
  EXPECT_LE(m[0].instante, m[1].instante);
  EXPECT_LE(m[1].instante, m[2].instante);
}

TEST(Controlador, TraceLinesNameTheLinkTheLetterAndEachArgumentInDecimal) {
  Controlador ctl;
  std::FILE* flujo = std::tmpfile();
  ASSERT_NE(flujo, nullptr);
  // One line per recorded message: the link (rs232 or usb), the letter, then each argument in
  // decimal; the USB 'x' is no argument and does not show.
  ktz::sim::TrazarEn(ctl.registro(), flujo);
  ctl.AtenderSerie(Bytes{'S', 4, 200});
  ctl.AtenderUsb(Bytes{'P', 27, 'x'}, 65);
  ctl.AtenderSerie(Bytes{'A', 0});
  std::rewind(flujo);
  std::array<char, 256> texto{};
  const auto n = std::fread(texto.data(), 1, texto.size() - 1, flujo);
  std::fclose(flujo);
  EXPECT_EQ(std::string(texto.data(), n), "rs232 S 4 200\nusb P 27\nrs232 A 0\n");
}

TEST(Controlador, WaitingForMessagesBlocksUntilTheyArriveOrTheDeadline) {
  Controlador ctl;
  // Already there: no wait at all, even with a deadline in the past.
  ctl.AtenderSerie(Bytes{'P', 1});
  EXPECT_TRUE(ctl.registro().EsperarMensajes(1, std::chrono::steady_clock::now() - 1s));
  // Never coming: false once the deadline passes.
  EXPECT_FALSE(ctl.registro().EsperarMensajes(2, 20ms));

  // Three more messages from another thread; the wait for four returns once the one above and
  // these three are counted.
  std::thread emisor([&] {
    for (int i = 0; i < 3; ++i) ctl.AtenderSerie(Bytes{'S', 1, 1});
  });
  EXPECT_TRUE(ctl.registro().EsperarMensajes(4, 10s));
  emisor.join();
  EXPECT_EQ(ctl.registro().Cantidad(), 4u);
}

TEST(Controlador, ARecordWithALimitKeepsTheLatestButCountsAndWaitsOnEveryMessage) {
  Controlador ctl;
  std::vector<int> vistos;
  ctl.registro().AlAnotar(
      [&](const ktz::sim::MensajeRecibido& m) { vistos.push_back(m.bytes[1]); });
  // Only the latest three are kept, yet Cantidad, EsperarMensajes and the AlAnotar callback see
  // all five.
  ctl.registro().Conservar(3);
  for (std::uint8_t canal = 0; canal < 5; ++canal) ctl.AtenderSerie(Bytes{'P', canal});

  EXPECT_EQ(ctl.registro().Cantidad(), 5u);
  EXPECT_TRUE(ctl.registro().EsperarMensajes(5, std::chrono::steady_clock::now() - 1s));
  const auto m = ctl.registro().Mensajes();
  ASSERT_EQ(m.size(), 3u);
  // The oldest one kept is the third sent; 'P' 0 and 'P' 1 were dropped.
  EXPECT_EQ(m[0].bytes, Bytes({'P', 2}));
  EXPECT_EQ(m[2].bytes, Bytes({'P', 4}));
  EXPECT_EQ(vistos, (std::vector<int>{0, 1, 2, 3, 4}));

  // A lower limit also trims what is already kept, down to the newest.
  ctl.registro().Conservar(1);
  ASSERT_EQ(ctl.registro().Mensajes().size(), 1u);
  EXPECT_EQ(ctl.registro().Mensajes()[0].bytes, Bytes({'P', 4}));
}

}  // namespace
