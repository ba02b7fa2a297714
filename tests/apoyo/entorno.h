#pragma once

namespace ktz::prueba {

// True when the tests run under Wine rather than on Windows or natively.
bool BajoWine();

}  // namespace ktz::prueba
