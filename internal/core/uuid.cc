/*
 * Checks the length, then each byte by its place: hyphens at four fixed positions, hex digits
 * elsewhere, whatever the UUID version.
 */
#include "internal/core/uuid.h"

namespace core {

bool IsUUIDText(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace core
