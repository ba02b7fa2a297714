#pragma once

#include <string>
#include <string_view>

namespace ktz::anfitrion {

// Text from outside the program (a hand-edited settings file, a device path) made fit to quote in
// a message: every byte is kept in view and none can cut, break or reorder the message. Control
// bytes (NUL, line breaks, tab, DEL, and the C1 controls), bytes that are not UTF-8 and the
// invisible marks that turn the direction of text become \xNN (or \u{NNNN}); everything else,
// UTF-8 letters and backslashes included, stays as it is.
std::string TextoVisible(std::string_view texto);

}  // namespace ktz::anfitrion
