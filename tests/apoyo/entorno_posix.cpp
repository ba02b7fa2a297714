/*
 * Outside Windows no Wine can be involved, so the answer is always false.
 */
#include "apoyo/entorno.h"

namespace ktz::prueba {

bool BajoWine() {
  return false;
}

}  // namespace ktz::prueba
