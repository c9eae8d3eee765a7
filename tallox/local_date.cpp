/*
 * Splits the clock's time into local calendar fields, counting months from 1, and leaves *out
 * untouched on failure.
 */
#include "tallox/local_date.h"

#include <ctime>

namespace Tallox {

bool systemLocalDate(LocalDate* out) {
  const std::time_t now = std::time(nullptr);
  if (now == static_cast<std::time_t>(-1)) return false;
  std::tm local{};
  if (!::localtime_r(&now, &local)) return false;
  out->month = local.tm_mon + 1;
  out->day = local.tm_mday;
  return true;
}

}  // namespace Tallox
