#include "palmtop/message_file.h"

#include <cstdio>

namespace merpsion::palmtop {

std::string numberedFileName(std::uint64_t number, const char* ext) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "msg%05llu%s", static_cast<unsigned long long>(number), ext);
  return buf;
}

}  // namespace merpsion::palmtop
