// SPDX-License-Identifier: GPL-3.0-or-later
#include "palmtop/message_file.h"

#include <cstdio>

#include "palmtop/fields.h"

namespace merpsion::palmtop {

std::string numberedFileName(std::uint64_t number, const char* ext) {
  char buf[48];
  // Number 7 with ".msg" gives "msg00007.msg"; a number above 99999 keeps all its digits. snprintf
  // cuts a result that would overrun buf.
  std::snprintf(buf, sizeof buf, "msg%05llu%s", static_cast<unsigned long long>(number), ext);
  return buf;
}

void appendMessageHeader(std::string& out, const MessageHeader& header) {
  forEachHeaderLine(header, [&](std::string_view label, std::string_view field) {
    out += label;
    appendFieldText(out, field);
    out += "\r\n";
  });
}

}  // namespace merpsion::palmtop
