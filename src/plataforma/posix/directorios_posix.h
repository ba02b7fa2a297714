#pragma once

#include <string>

namespace ktz::cli {

// Where the panel keeps its Conf.ini, by the panel's own rule: beside the program when that folder
// can be written, else $XDG_CONFIG_HOME/ktz-servo28 (~/.config/ktz-servo28). Created when missing.
std::string DirectorioConfiguracion();
// The demo's own settings, apart from a real set-up's, as the panel's demo keeps them:
// $XDG_CACHE_HOME/ktz-servo28/demo.
std::string DirectorioConfiguracionDemo();

}  // namespace ktz::cli
