/*
 * Escapes one field of a store entry. Each percent sign, tab, line feed or carriage return becomes
 * a percent sign followed by two uppercase hex digits.
 */
#include "platform/net/StoreFile.h"

#include <cstdio>

namespace platform::storefile {

std::string escapeField(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      char buf[4];
      // A tab becomes "%09". buf holds the three characters and the terminator.
      std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace platform::storefile
