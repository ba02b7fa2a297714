#pragma once

namespace ktz::links {

// What the links read of the main window: the channel sliders, whose values "T" carries.
class Deslizadores {
 public:
  virtual ~Deslizadores() = default;
  // The value of the slider of channel `indice` (0..27). May throw anfitrion::Falla.
  virtual int Valor(int indice) const = 0;
};

}  // namespace ktz::links
