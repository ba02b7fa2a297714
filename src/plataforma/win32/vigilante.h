#pragma once

#include <windows.h>

#include <functional>

namespace ktz::win32 {

// Kernel objects whose signal is an event of the user-interface thread, such as the completion of
// an overlapped read: the event layer waits on them together with the window messages.
class Vigilante {
 public:
  virtual ~Vigilante() = default;

  // `alSenalar` runs on the user-interface thread, while events are processed, whenever `objeto`
  // is signaled. It must consume the signal (reset the event, issue the next read) or stop
  // watching, else it runs again at once. Throws anfitrion::Falla when no more objects fit.
  virtual void Vigilar(HANDLE objeto, std::function<void()> alSenalar) = 0;
  // Safe for an object not watched, and from inside its own callback.
  virtual void DejarDeVigilar(HANDLE objeto) = 0;
};

}  // namespace ktz::win32
