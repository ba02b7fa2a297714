// Rules of our own engine beyond what the profile functions' callers see through a file.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/perfil_motor.h"

namespace motor = ktz::settings::motor;

TEST(PerfilMotor, CapacityCountsTheTerminator) {
  const std::string archivo = "[Settings]\r\nBaudios=115200\r\n";
  EXPECT_EQ(motor::Leer(archivo, "Settings", "Baudios", "", 0), "");
  EXPECT_EQ(motor::Leer(archivo, "Settings", "Baudios", "", 1), "");
  EXPECT_EQ(motor::Leer(archivo, "Settings", "Baudios", "", 4), "115");
  EXPECT_EQ(motor::Leer(archivo, "Settings", "Baudios", "", 7), "115200");
  EXPECT_EQ(motor::Leer(std::nullopt, "Settings", "Baudios", "9600", 3), "96");
}

TEST(PerfilMotor, SectionHeaderRules) {
  struct Caso {
    const char* archivo;
    std::optional<std::string> esperado;
  } casos[] = {
      {"[ Settings ]\r\nModo=1\r\n", "1"},
      {"  [Settings]  ; note\r\nModo=1\r\n", "1"},
      {"[Settings\r\nModo=1\r\n", "1"},
      {"[Settings]\r\nModo=1\r\n[Settings]\r\nModo=2\r\nPuerto=3\r\n", "1"},
      {"[Settings2]\r\nModo=1\r\n", std::nullopt},
      {"[Settings]x=[y]\r\nModo=1\r\n", "1"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(motor::BuscarValor(c.archivo, "Settings", "Modo"), c.esperado) << c.archivo;
  // Only the first of two same-named sections counts, for reads as for writes.
  EXPECT_EQ(motor::BuscarValor("[Settings]\r\n[Settings]\r\nPuerto=3\r\n", "Settings", "Puerto"),
            std::nullopt);
  EXPECT_EQ(motor::Escribir("[Settings]\r\n[Settings]\r\nPuerto=3\r\n", "Settings", "Puerto", "4"),
            "[Settings]\r\nPuerto=4\r\n[Settings]\r\nPuerto=3\r\n");
}

TEST(PerfilMotor, ReplacingAValueKeepsTheBlanksBeforeItAndDropsThoseAfter) {
  EXPECT_EQ(motor::Escribir("[Settings]\r\n  Modo \t=  0  \r\nx=1", "Settings", "Modo", "1"),
            "[Settings]\r\n  Modo \t=  1\r\nx=1");
  EXPECT_EQ(motor::Escribir("[Settings]\r\nModo=", "Settings", "Modo", "1"),
            "[Settings]\r\nModo=1");
  EXPECT_EQ(motor::Escribir("[Settings]\rModo=0\rx=1\r", "Settings", "Modo", ""),
            "[Settings]\rModo=\rx=1\r");
}

TEST(PerfilMotor, NewLinesEndLikeTheLineTheyFollow) {
  EXPECT_EQ(motor::Escribir("[Settings]\rModo=0", "Settings", "Puerto", "2"),
            "[Settings]\rModo=0\rPuerto=2\r");
  EXPECT_EQ(motor::Escribir("; x\n[Settings]\r\n", "Settings", "Puerto", "2"),
            "; x\n[Settings]\r\nPuerto=2\r\n");
  // A lone CR before a blank LF line must not join the new line's end into one CR LF.
  EXPECT_EQ(motor::Escribir("[Settings]\rModo=0\r\n\n[Otra]\r", "Settings", "Puerto", "2"),
            "[Settings]\rModo=0\r\nPuerto=2\r\n\n[Otra]\r");
  EXPECT_EQ(motor::Escribir("[Settings]\r\n[Otra]\n", "Otro", "x", "1"),
            "[Settings]\r\n[Otra]\n[Otro]\nx=1\n");
  EXPECT_EQ(motor::Escribir("[Settings]", "Settings", "Puerto", "2"), "[Settings]\r\nPuerto=2\r\n");
  EXPECT_EQ(motor::Escribir("[Otra]\n", " Settings ", " Puerto\t", "2"),
            "[Otra]\n[Settings]\nPuerto=2\n");
}

TEST(PerfilMotor, RefusesWhatCouldNotBeReadBack) {
  struct Caso {
    const char* por;
    const char* seccion;
    const char* clave;
    const char* valor;
  } casos[] = {
      {"empty section", "", "Modo", "1"},
      {"blank key", "Settings", " \t", "1"},
      {"line break in the value", "Settings", "Modo", "1\r\n[Otra]"},
      {"CR in the value", "Settings", "Modo", "1\rx"},
      {"line break in the key", "Settings", "Mo\ndo", "1"},
      {"line break in the section", "Set\rtings", "Modo", "1"},
      {"] in the section", "Set]tings", "Modo", "1"},
      {"= in the key", "Settings", "Mo=do", "1"},
      {"key read as a comment", "Settings", ";Modo", "1"},
      {"key read as a section", "Settings", "[Modo", "1"},
  };
  const std::string antes = "[Settings]\r\nModo=0\r\n";
  for (const auto& c : casos)
    EXPECT_EQ(motor::Escribir(antes, c.seccion, c.clave, c.valor), std::nullopt) << c.por;
}

// Runs of empty lines are passed over in bulk: whatever mix of LF, CR and CR LF they are made of,
// the lines around them, and the last line of the file, are found as if read one by one.
TEST(PerfilMotor, RunsOfEmptyLinesAreLinesLikeAnyOther) {
  EXPECT_EQ(motor::BuscarValor("\n\r\n\r[Settings]\n\n\r\n\r\rModo=7\r", "Settings", "Modo"), "7");
  EXPECT_EQ(motor::BuscarValor("[S]\nMo\rdo=1\n", "S", "do"), "1") << "a lone CR ends a line";
  EXPECT_EQ(motor::BuscarValor("[S]\n\n\n[T]\n\nModo=1\n", "S", "Modo"), std::nullopt);
  // A new section goes after the file's last line, an empty one included, ending as it does.
  EXPECT_EQ(motor::Escribir("[Settings]\r\nModo=0\r\n\r\n\n", "Otra", "x", "1"),
            "[Settings]\r\nModo=0\r\n\r\n\n[Otra]\nx=1\n");
  EXPECT_EQ(motor::Escribir("a=1\r\r", "S", "k", "v"), "a=1\r\r[S]\rk=v\r");
  EXPECT_EQ(motor::Escribir("a=1\r\n\r\n", "S", "k", "v"), "a=1\r\n\r\n[S]\r\nk=v\r\n");
  // A new key goes after the section's last key, not after the empty lines behind it.
  EXPECT_EQ(motor::Escribir("[S]\nModo=0\n\n\n[T]\n", "S", "k", "v"),
            "[S]\nModo=0\nk=v\n\n\n[T]\n");
  // A huge run costs no memory and leaves every byte of it in place.
  const std::string vacias(1'000'000, '\n');
  const auto escrito = motor::Escribir("[S]\nModo=0\n" + vacias + "[T]\nx=1\n", "T", "y", "2");
  EXPECT_EQ(escrito, "[S]\nModo=0\n" + vacias + "[T]\nx=1\ny=2\n");
}
