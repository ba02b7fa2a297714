// The profile functions as a user's hand-edited "Conf.ini" exposes them. On Windows (and Wine)
// these cases run against the system's functions, elsewhere against our engine: one table for both.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "apoyo/directorio_temporal.h"
#include "apoyo/entorno.h"
#include "settings/perfil.h"

using ktz::prueba::BajoWine;
using ktz::prueba::DirectorioTemporal;
using ktz::prueba::GuardarBytes;
using ktz::prueba::LeerBytes;
using ktz::settings::EscribirPerfil;
using ktz::settings::LeerPerfil;

namespace {

// Longer than the 255-byte capacity the cases pass, so both a read value and a default get cut.
const std::string k300(300, 'x');

// One read case: the file's bytes, the section and key looked up, the default and capacity passed
// to LeerPerfil, and the text it must return.
struct CasoLectura {
  const char* nombre;
  std::optional<std::string> archivo;  // nothing: no file at all
  const char* seccion;
  const char* clave;
  std::string porDefecto;
  // Room in bytes with the terminator counted: with 255, at most 254 bytes come back, as the
  // long-value cases show.
  std::size_t capacidad;
  std::string esperado;
  const char* difiereEnWine;  // why Wine, unlike Windows, reads otherwise; nullptr if it agrees
};

// Lookup ignores letter case, takes the first duplicate and ignores keys outside the section.
// Blanks around key, = and value are dropped, then one matching pair of double or single quotes
// comes off, so unpaired quotes stay. A key with an empty or blank value gives empty text, not the
// default, and a default loses only trailing blanks. CR, LF and CR LF all end lines.
const CasoLectura kLecturas[] = {
    {"plain", "[Settings]\r\nModo=1\r\n", "Settings", "Modo", "0", 255, "1", nullptr},
    {"missing file", std::nullopt, "Settings", "Baudios", "9600", 255, "9600", nullptr},
    {"empty file", "", "Settings", "Modo", "0", 255, "0", nullptr},
    {"missing section", "[Otra]\r\nModo=1\r\n", "Settings", "Modo", "0", 255, "0", nullptr},
    {"missing key", "[Settings]\r\nPuerto=3\r\n", "Settings", "Modo", "0", 255, "0", nullptr},
    {"key of the next section", "[Settings]\r\n[Otra]\r\nModo=1\r\n", "Settings", "Modo", "0", 255,
     "0", nullptr},
    {"key before any section", "Modo=1\r\n[Settings]\r\n", "Settings", "Modo", "0", 255, "0",
     nullptr},
    {"names ignore letter case", "[sETTINGS]\r\nmodo=1\r\n", "Settings", "MODO", "0", 255, "1",
     nullptr},
    {"blanks around key, = and value", "[Settings]\r\n \t Modo \t= \t1 \t\r\n", "Settings", "Modo",
     "0", 255, "1", nullptr},
    {"blanks inside the value stay", "[Settings]\r\nBaudios= 96 00 \r\n", "Settings", "Baudios", "",
     255, "96 00", nullptr},
    {"double quotes", "[Settings]\r\nBaudios=\"9600\"\r\n", "Settings", "Baudios", "", 255, "9600",
     nullptr},
    {"single quotes keep inner blanks", "[Settings]\r\nBaudios=' 9600 '\r\n", "Settings", "Baudios",
     "", 255, " 9600 ", nullptr},
    {"quotes that do not pair", "[Settings]\r\nBaudios=\"9600'\r\n", "Settings", "Baudios", "", 255,
     "\"9600'", nullptr},
    {"a lone quote", "[Settings]\r\nBaudios=\"\r\n", "Settings", "Baudios", "", 255, "\"", nullptr},
    {"comment line", "[Settings]\r\n ; Modo=5\r\nModo=2\r\n", "Settings", "Modo", "0", 255, "2",
     nullptr},
    {"line without = is no key", "[Settings]\r\nModo\r\nPuerto=3\r\n", "Settings", "Modo", "0", 255,
     "0", nullptr},
    {"first duplicate wins", "[Settings]\r\nmodo=1\r\nMODO=2\r\n", "Settings", "Modo", "0", 255,
     "1", nullptr},
    {"empty value is no default", "[Settings]\r\nModo=\r\n", "Settings", "Modo", "0", 255, "",
     nullptr},
    {"blank value is empty", "[Settings]\r\nModo=  \t\r\n", "Settings", "Modo", "0", 255, "",
     nullptr},
    {"default loses trailing blanks only", std::nullopt, "Settings", "Baudios", "  9600   ", 255,
     "  9600", nullptr},
    {"long value is cut", "[Settings]\r\nBaudios=" + k300 + "\r\n", "Settings", "Baudios", "", 255,
     k300.substr(0, 254), nullptr},
    {"long default is cut", std::nullopt, "Settings", "Baudios", k300, 255, k300.substr(0, 254),
     nullptr},
    {"LF line ends", "[Settings]\nModo=1\nPuerto=3\n", "Settings", "Puerto", "1", 255, "3",
     nullptr},
    {"CR line ends", "[Settings]\rModo=1\rPuerto=3\r", "Settings", "Puerto", "1", 255, "3",
     nullptr},
    {"no final line end", "[Settings]\r\nPuerto=3", "Settings", "Puerto", "1", 255, "3", nullptr},
    {"bytes are bytes", "[Settings]\r\nBaudios=\xE9\xF1\x7F\r\n", "Settings", "Baudios", "", 255,
     "\xE9\xF1\x7F", nullptr},
};

// Googletest prints a parameter through this overload, so a failure shows the case's name instead
// of the struct's raw bytes.
void PrintTo(const CasoLectura& c, std::ostream* os) {
  *os << c.nombre;
}

class PerfilLectura : public testing::TestWithParam<CasoLectura> {};

TEST_P(PerfilLectura, ReadsAsTheProfileFunctionsDo) {
  const CasoLectura& c = GetParam();
  // A case Wine reads differently is skipped only under Wine, with its reason as the skip message;
  // everywhere else every case runs.
  if (c.difiereEnWine && BajoWine()) GTEST_SKIP() << c.difiereEnWine;
  DirectorioTemporal dir;
  const std::string ruta = dir.Archivo("Conf.ini");
  // A case without file bytes leaves the path absent, so the missing-file cases read a path that
  // does not exist.
  if (c.archivo) GuardarBytes(ruta, *c.archivo);
  EXPECT_EQ(LeerPerfil(ruta, c.seccion, c.clave, c.porDefecto, c.capacidad), c.esperado);
}

// Each case name becomes its test name with every character other than a letter or digit turned
// into an underscore. Googletest accepts only those in parameter names, so names in one table must
// stay distinct after that mapping.
INSTANTIATE_TEST_SUITE_P(Casos, PerfilLectura, testing::ValuesIn(kLecturas),
                         [](const testing::TestParamInfo<CasoLectura>& i) {
                           std::string n;
                           // The cast to unsigned char keeps bytes above 127 from reaching isalnum
                           // as negative values.
                           for (const char* p = i.param.nombre; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// One write case: the file before the write, or none, then the key and value written and the exact
// bytes expected afterwards.
struct CasoEscritura {
  const char* nombre;
  std::optional<std::string> antes;  // nothing: no file at all
  const char* seccion;
  const char* clave;
  const char* valor;
  std::string despues;
  const char* difiereEnWine;
};

// A write keeps every byte except the key's value: comments, blank lines, the file's spelling of
// names and its line-end style. A quoted value is replaced whole, and only the first duplicate
// changes. A new key goes after its section's last key, a new section goes at the end, and a last
// line without an end gets CR LF first.
const CasoEscritura kEscrituras[] = {
    {"new file has CR LF ends", std::nullopt, "Settings", "Modo", "1", "[Settings]\r\nModo=1\r\n",
     nullptr},
    {"empty file", "", "Settings", "Modo", "1", "[Settings]\r\nModo=1\r\n", nullptr},
    {"value replaced, every other line kept",
     "; KTZ\r\n[Settings]\r\nModo=0\r\nPuerto=3\r\n[Otra]\r\nModo=7\r\n", "Settings", "Modo", "1",
     "; KTZ\r\n[Settings]\r\nModo=1\r\nPuerto=3\r\n[Otra]\r\nModo=7\r\n", nullptr},
    {"blank lines kept", "[Settings]\r\n\r\nModo=0\r\n\r\n[Otra]\r\n", "Settings", "Modo", "1",
     "[Settings]\r\n\r\nModo=1\r\n\r\n[Otra]\r\n",
     "Wine drops blank lines when it rewrites the file"},
    {"file's spelling of names kept", "[settings]\r\nMODO=0\r\n", "Settings", "Modo", "1",
     "[settings]\r\nMODO=1\r\n", nullptr},
    {"quoted value replaced whole", "[Settings]\r\nBaudios=\"9600\"\r\n", "Settings", "Baudios",
     "19200", "[Settings]\r\nBaudios=19200\r\n", nullptr},
    {"only the first duplicate changes", "[Settings]\r\nModo=0\r\nModo=5\r\n", "Settings", "Modo",
     "1", "[Settings]\r\nModo=1\r\nModo=5\r\n", nullptr},
    {"new key after the section's last key",
     "[Settings]\r\nModo=1\r\n\r\n; puertos\r\n[Otra]\r\nx=1\r\n", "Settings", "Puerto", "3",
     "[Settings]\r\nModo=1\r\nPuerto=3\r\n\r\n; puertos\r\n[Otra]\r\nx=1\r\n",
     "Wine drops blank lines and puts a new key after the section's comment lines"},
    {"new key in an empty section", "[Settings]\r\n[Otra]\r\nx=1\r\n", "Settings", "Puerto", "3",
     "[Settings]\r\nPuerto=3\r\n[Otra]\r\nx=1\r\n", nullptr},
    {"new section at the end", "[Otra]\r\nx=1\r\n", "Settings", "Modo", "0",
     "[Otra]\r\nx=1\r\n[Settings]\r\nModo=0\r\n", nullptr},
    {"new section after a last line without end", "[Otra]\r\nx=1", "Settings", "Modo", "0",
     "[Otra]\r\nx=1\r\n[Settings]\r\nModo=0\r\n", nullptr},
    {"LF file keeps LF", "[Settings]\nModo=0\n", "Settings", "Puerto", "3",
     "[Settings]\nModo=0\nPuerto=3\n", "Wine rewrites every line end as CR LF"},
    {"bytes are bytes", "; \xE9\xF1\r\n[Settings]\r\nBaudios=1\r\n", "Settings", "Baudios",
     "\xB1\xFF", "; \xE9\xF1\r\n[Settings]\r\nBaudios=\xB1\xFF\r\n", nullptr},
};

void PrintTo(const CasoEscritura& c, std::ostream* os) {
  *os << c.nombre;
}

class PerfilEscritura : public testing::TestWithParam<CasoEscritura> {};

TEST_P(PerfilEscritura, ChangesOnlyTheKeysLine) {
  const CasoEscritura& c = GetParam();
  if (c.difiereEnWine && BajoWine()) GTEST_SKIP() << c.difiereEnWine;
  DirectorioTemporal dir;
  const std::string ruta = dir.Archivo("Conf.ini");
  if (c.antes) GuardarBytes(ruta, *c.antes);
  // Beyond the exact bytes, reading back with a default of ? must give the written value, so a
  // line written where LeerPerfil cannot find it would fail.
  EXPECT_TRUE(EscribirPerfil(ruta, c.seccion, c.clave, c.valor));
  EXPECT_EQ(LeerBytes(ruta), c.despues);
  EXPECT_EQ(LeerPerfil(ruta, c.seccion, c.clave, "?", 255), c.valor);
}

INSTANTIATE_TEST_SUITE_P(Casos, PerfilEscritura, testing::ValuesIn(kEscrituras),
                         [](const testing::TestParamInfo<CasoEscritura>& i) {
                           std::string n;
                           for (const char* p = i.param.nombre; *p; ++p)
                             n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return n;
                         });

// EscribirPerfil does not create directories: the write reports failure, a read falls back to its
// default and no file appears.
TEST(Perfil, AWriteIntoAMissingDirectoryFailsAndCreatesNothing) {
  DirectorioTemporal dir;
  const std::string ruta = dir.Archivo("no-such-dir") + "/Conf.ini";
  EXPECT_FALSE(EscribirPerfil(ruta, "Settings", "Modo", "1"));
  EXPECT_EQ(LeerPerfil(ruta, "Settings", "Modo", "0", 255), "0");
  EXPECT_FALSE(LeerBytes(ruta));
}

// Keys keep the order of their first write, and writing Modo again changes its line in place. So
// four writes leave three keys under one section header.
TEST(Perfil, SuccessiveWritesBuildTheFileTheProgramWrites) {
  DirectorioTemporal dir;
  const std::string ruta = dir.Archivo("Conf.ini");
  ASSERT_TRUE(EscribirPerfil(ruta, "Settings", "Modo", "1"));
  ASSERT_TRUE(EscribirPerfil(ruta, "Settings", "Puerto", "4"));
  ASSERT_TRUE(EscribirPerfil(ruta, "Settings", "Baudios", "115200"));
  ASSERT_TRUE(EscribirPerfil(ruta, "Settings", "Modo", "0"));
  EXPECT_EQ(LeerBytes(ruta), "[Settings]\r\nModo=0\r\nPuerto=4\r\nBaudios=115200\r\n");
}

}  // namespace
