#include <gtest/gtest.h>

#include <string>

#include "anfitrion/texto_visible.h"

using ktz::anfitrion::TextoVisible;

TEST(TextoVisible, KeepsWhatShowsAndEscapesWhatWouldNot) {
  struct Caso {
    std::string texto;
    std::string visto;
  };
  const Caso casos[] = {
      {"9600", "9600"},
      {"", ""},
      // Spanish letters and a Windows device path stay as they are.
      {"Configuración", "Configuración"},
      {"\\\\.\\COM1", "\\\\.\\COM1"},
      // NUL, line breaks, tab, escape, DEL.
      {std::string("a\0b", 3), "a\\x00b"},
      {"a\r\nb\tc\x1b"
       "d\x7f",
       "a\\x0D\\x0Ab\\x09c\\x1Bd\\x7F"},
      // Bytes that are no UTF-8: a Latin-1 letter, a lone continuation byte, a sequence cut
      // short at the end, an overlong slash, a surrogate.
      {"a\xe9z", "a\\xE9z"},
      {"\x80", "\\x80"},
      {"x\xe2\x82", "x\\xE2\\x82"},
      {"\xc0\xaf", "\\xC0\\xAF"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
      // A C1 control and a right-to-left override written as UTF-8; a four-byte letter kept.
      {"a\xc2\x85z", "a\\u{0085}z"},
      {"\xe2\x80\xae"
       "cba",
       "\\u{202E}cba"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.visto);
    EXPECT_EQ(TextoVisible(c.texto), c.visto);
  }
}
