#include "platform/text.h"

namespace merpsion::platform {

char foldCase(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 'A' && u <= 'Z') return static_cast<char>(u + 32);
  if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return static_cast<char>(u + 32);
  switch (u) {
    case 0x8A:
      return static_cast<char>(0x9A);  // Š
    case 0x8C:
      return static_cast<char>(0x9C);  // Œ
    case 0x8E:
      return static_cast<char>(0x9E);  // Ž
    case 0x9F:
      return static_cast<char>(0xFF);  // Ÿ
    default:
      return c;
  }
}

std::string foldCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = foldCase(c);
  return out;
}

bool equalsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (foldCase(a[i]) != foldCase(b[i])) return false;
  return true;
}

std::string_view LineReader::nextRaw() {
  const std::size_t lf = text_.find('\n', pos_);
  endedByLf_ = lf != std::string_view::npos;
  const std::size_t end = endedByLf_ ? lf : text_.size();
  const std::string_view line = text_.substr(pos_, end - pos_);
  pos_ = endedByLf_ ? lf + 1 : text_.size();
  return line;
}

std::string_view LineReader::next() {
  return withoutTrailingCr(nextRaw());
}

std::string_view withoutTrailingCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace merpsion::platform
