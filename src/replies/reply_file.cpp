// SPDX-License-Identifier: GPL-3.0-or-later
#include "replies/reply_file.h"

#include "platform/text.h"

namespace merpsion {

std::string rewriteDestination(std::string_view line1) {
  if (line1 == "Newsgroups: merrow.announce" || line1 == "Newsgroups: merrow.answers")
    return "Newsgroups: merrow.local";
  return std::string(line1);
}

std::optional<ReplyText> parseReplyFile(std::string_view bytes) {
  platform::LineReader lines(bytes);
  // A file cut between the CR and the LF of its last line: that CR ends the
  // line, as the LF would have, rather than staying in the text alone.
  const bool cutAfterCr = bytes.ends_with('\r');
  const auto next = [&] {
    std::string_view line = lines.next();
    if (cutAfterCr && !lines.more() && line.ends_with('\r')) line.remove_suffix(1);
    return line;
  };
  std::string_view head[3];
  for (auto& line : head) {
    if (!lines.more()) return std::nullopt;
    line = next();
  }
  ReplyText reply;
  const std::string to = rewriteDestination(head[0]);
  reply.mail = to.compare(0, 3, "To:") == 0;
  reply.to = to + "\r\n";
  reply.subject = std::string(head[1]) + "\r\n";
  reply.message.reserve(bytes.size() + 2);
  while (lines.more()) {
    reply.message += next();
    reply.message += "\r\n";
  }
  reply.message += "\r\n";
  return reply;
}

}  // namespace merpsion
