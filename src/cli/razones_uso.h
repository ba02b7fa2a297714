#pragma once

#include <string>

namespace ktz::cli {

// The reason CLI11 gives for a usage error, in Spanish. CLI11 words its reasons in English, in a
// handful of fixed shapes; each known shape is reworded with the names and values it carries. A
// shape not known here gives an empty text, so no English reaches the user: the kind of error,
// which the caller words, then stands alone.
std::string RazonEnEspanol(const std::string& razon);

}  // namespace ktz::cli
