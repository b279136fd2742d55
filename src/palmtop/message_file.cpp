// SPDX-License-Identifier: GPL-3.0-or-later
#include "palmtop/message_file.h"

#include <cstdio>

#include "palmtop/fields.h"

namespace merpsion::palmtop {

std::string numberedFileName(std::uint64_t number, const char* ext) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "msg%05llu%s", static_cast<unsigned long long>(number), ext);
  return buf;
}

void appendMessageHeader(std::string& out, const MessageHeader& header) {
  const auto line = [&](std::string_view label, std::string_view field) {
    out += label;
    appendFieldText(out, field);
    out += "\r\n";
  };
  line("", header.messageId);
  line("", header.sender);
  line("Newsgroups: ", header.group);
  line("Subject: ", header.subject);
  line("", header.dateLine);
  out += "\r\n";
}

}  // namespace merpsion::palmtop
