#include "replies/reply_file.h"

namespace merpsion {

namespace {

// Hands out the lines of a text one by one, without copying the text.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool more() const { return pos_ < text_.size(); }
  std::string_view next() {
    const auto lf = text_.find('\n', pos_);
    const auto end = lf == std::string_view::npos ? text_.size() : lf;
    std::string_view line = text_.substr(pos_, end - pos_);
    pos_ = lf == std::string_view::npos ? text_.size() : lf + 1;
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string rewriteDestination(std::string_view line1) {
  if (line1 == "Newsgroups: merrow.announce" || line1 == "Newsgroups: merrow.answers")
    return "Newsgroups: merrow.local";
  return std::string(line1);
}

std::optional<ReplyText> parseReplyFile(std::string_view bytes) {
  LineReader lines(bytes);
  std::string_view head[3];
  for (auto& line : head) {
    if (!lines.more()) return std::nullopt;
    line = lines.next();
  }
  ReplyText reply;
  const std::string to = rewriteDestination(head[0]);
  reply.mail = to.compare(0, 3, "To:") == 0;
  reply.to = to + "\r\n";
  reply.subject = std::string(head[1]) + "\r\n";
  reply.message.reserve(bytes.size() + 2);
  while (lines.more()) {
    reply.message += lines.next();
    reply.message += "\r\n";
  }
  reply.message += "\r\n";
  return reply;
}

}  // namespace merpsion
