#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "links/hid/plataforma.h"

namespace ktz::links::hid {

// What the report lengths of an interface are, read from its report descriptor.
struct DescripcionReportes {
  // Counted as Windows' HidP_GetCaps counts them: the longest report of the kind in bytes plus the
  // report-number byte, numbered reports or not; 0 when the interface has no report of the kind.
  Capacidades capacidades;
  // True when the descriptor declares report IDs: then every report starts with its number.
  bool numerados = false;
};

// Reads a HID report descriptor. Nothing when it is malformed: an item cut short, a Pop without a
// Push, a report ID of 0, nesting too deep, or a report longer than 65535 bytes. Never reads past
// the end of `descriptor`.
std::optional<DescripcionReportes> LeerDescriptor(std::span<const std::uint8_t> descriptor);

}  // namespace ktz::links::hid
