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

std::string fieldText(std::string_view text) {
  std::string out;
  appendFieldText(out, text);
  return out;
}

void appendFieldText(std::string& out, std::string_view text) {
  const std::size_t from = out.size();
  out.append(text);
  for (std::size_t i = from; i < out.size(); ++i)
    if (isControlByte(out[i])) out[i] = ' ';
}

}  // namespace merpsion::palmtop
