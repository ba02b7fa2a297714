#pragma once

#include <QSerialPort>
#include <string>
#include <utility>

namespace ktz::ui {

// The system's handle of an open port (a file descriptor, or a Windows HANDLE).
using ManejadorPuerto = decltype(std::declval<const QSerialPort&>().handle());

// Whether a port whose read just failed is really gone (hung up, unplugged), as opposed to a
// spurious failure that QSerialPort reports with a stale error code after a zero-length read.
// `descripcion` gets the system's text for the loss.
bool DispositivoPerdido(ManejadorPuerto manejador, std::string& descripcion);

}  // namespace ktz::ui
