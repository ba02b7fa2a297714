#include <gtest/gtest.h>

#include <vector>

#include "sim/analizador_serie.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ktz::sim::AnalizadorSerie;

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
  EXPECT_TRUE(analizador.Agregar(Bytes(t.begin(), t.end() - 1)).empty());
  const auto listos = analizador.Agregar(Bytes{t.back(), 'P'});
  ASSERT_EQ(listos.size(), 1u);
  EXPECT_EQ(listos[0], t);
  // The "P" that followed is waiting for its channel.
  EXPECT_EQ(analizador.Agregar(Bytes{9}), std::vector<Bytes>{Bytes({'P', 9})});
}

}  // namespace
