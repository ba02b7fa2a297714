/*
 * Checks that the serial parser cuts a byte stream into whole command messages however the stream
 * is split into reads. Each Agregar call takes the next piece and returns the messages it
 * completed, keeping a partial message for later calls. Fixed cases cover splits, stray bytes and
 * argument counts. A seeded random run compares a cut stream with the same stream taken whole,
 * then feeds each message to the board model over both links.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <vector>

#include "sim/analizador_serie.h"
#include "sim/controlador.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ktz::sim::AnalizadorSerie;

// Builds an all-positions message: the letter, then 28 bytes counting up from desde, so desde 1
// gives 1 to 28.
Bytes Todas(std::uint8_t letra, std::uint8_t desde) {
  Bytes m{letra};
  for (int i = 0; i < 28; ++i) m.push_back(static_cast<std::uint8_t>(desde + i));
  return m;
}

TEST(AnalizadorSerie, CutsMessagesWhateverPiecesTheBytesArriveIn) {
  struct Caso {
    const char* nombre;
    std::vector<Bytes> trozos;
    std::vector<Bytes> esperados;
  };
  const Bytes t = Todas('T', 1);
  // Once a letter is read, the next bytes are its arguments whatever they look like, so 'S' 'P'
  // 'T' is one message; bytes that start no command (0, 13, 'x', 0xFF) are skipped.
  const Caso casos[] = {
      {"one message per read", {{'P', 3}}, {{'P', 3}}},
      {"two messages in one read", {{'P', 3, 'S', 4, 200}}, {{'P', 3}, {'S', 4, 200}}},
      {"letter and argument apart", {{'P'}, {3}}, {{'P', 3}}},
      {"a message split across three reads",
       {{'I'}, {5}, {128, 'A'}, {2}},
       {{'I', 5, 128}, {'A', 2}}},
      {"all positions in pieces",
       {Bytes(t.begin(), t.begin() + 10), Bytes(t.begin() + 10, t.end())},
       {t}},
      {"argument bytes that look like letters", {{'S', 'P', 'T'}}, {{'S', 'P', 'T'}}},
      {"unknown bytes before and between",
       {{0, 13, 'x', 'P', 1, 0xFF, 'Z', 13}},
       {{'P', 1}, {'Z', 13}}},
      {"every command's argument count",
       {{'Q', 1, 'R', 2, 'O', 3, 4, 'N', 5, 6}},
       {{'Q', 1}, {'R', 2}, {'O', 3, 4}, {'N', 5, 6}}},
  };
  for (const auto& c : casos) {
    AnalizadorSerie analizador;
    std::vector<Bytes> obtenidos;
    for (const auto& trozo : c.trozos) {
      for (auto& m : analizador.Agregar(trozo)) obtenidos.push_back(std::move(m));
    }
    EXPECT_EQ(obtenidos, c.esperados) << c.nombre;
  }
}

TEST(AnalizadorSerie, KeepsAnUnfinishedMessageUntilItsLastByte) {
  AnalizadorSerie analizador;
  const Bytes t = Todas('T', 50);
  // Only 28 of its 29 bytes, so nothing is complete yet.
  EXPECT_TRUE(analizador.Agregar(Bytes(t.begin(), t.end() - 1)).empty());
  const auto listos = analizador.Agregar(Bytes{t.back(), 'P'});
  ASSERT_EQ(listos.size(), 1u);
  EXPECT_EQ(listos[0], t);
  // The "P" that followed is waiting for its channel.
  EXPECT_EQ(analizador.Agregar(Bytes{9}), std::vector<Bytes>{Bytes({'P', 9})});
}

// Any stream, cut anywhere, yields the same messages as the stream taken whole, each as long as
// its letter says; and the model takes every one of them without harm.
TEST(AnalizadorSerie, HowTheStreamIsCutNeverChangesTheMessages) {
  // Fixed seed, so a failing round repeats with the same stream.
  std::mt19937 azar(2312);
  for (int ronda = 0; ronda < 200; ++ronda) {
    Bytes flujo(1 + azar() % 400);
    // Mostly command letters and small values, so that whole messages are common.
    for (auto& b : flujo) {
      // About one byte in three comes from the letter list; the rest take any value.
      b = azar() % 3 == 0 ? static_cast<std::uint8_t>("PSTIAQRONZx"[azar() % 11])
                          : static_cast<std::uint8_t>(azar());
    }
    AnalizadorSerie entero;
    const auto esperados = entero.Agregar(flujo);

    AnalizadorSerie troceado;
    std::vector<Bytes> obtenidos;
    for (std::size_t desde = 0; desde < flujo.size();) {
      // Pieces of 1 to 40 bytes, with the last one cut to what remains.
      const std::size_t largo = std::min<std::size_t>(1 + azar() % 40, flujo.size() - desde);
      for (auto& m : troceado.Agregar(std::span(flujo).subspan(desde, largo))) {
        obtenidos.push_back(std::move(m));
      }
      desde += largo;
    }
    ASSERT_EQ(obtenidos, esperados) << "round " << ronda;

    ktz::sim::Controlador controlador;
    for (const auto& m : esperados) {
      ASSERT_EQ(m.size(), 1u + *ktz::sim::ArgumentosDe(m[0]));
      controlador.AtenderSerie(m);
      controlador.AtenderUsb(m, 65);
    }
    // Each message went in twice, serial and then USB with a 65-byte report, and the record counts
    // both.
    EXPECT_EQ(controlador.registro().Cantidad(), 2 * esperados.size());
  }
}

}  // namespace
