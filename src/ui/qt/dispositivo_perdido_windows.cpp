#include "ui/qt/dispositivo_perdido.h"

namespace ktz::ui {

// Windows reports read failures through overlapped I/O with a real error code: a failure is a loss.
bool DispositivoPerdido(ManejadorPuerto, std::string&) {
  return true;
}

}  // namespace ktz::ui
