#include "palmtop/fields.h"

#include <cstdio>

namespace merpsion::palmtop {

std::string digitsField(std::uint64_t value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llu", width, static_cast<unsigned long long>(value));
  return buf;
}

std::string countField(std::uint64_t value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%3llu", static_cast<unsigned long long>(value));
  return buf;
}

}  // namespace merpsion::palmtop
