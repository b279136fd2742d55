/*
 * Puts text into the palmtop's counted lines, takes it out again, and breaks long lines to a
 * screen width. The encoder and decoder mirror each other: five bytes stand before the text and
 * two after it.
 */
#include "export/counted_line.h"

namespace merpsion {

std::string encodeCountedLine(std::string_view text) {
  const std::size_t n = text.size();
  std::string out;
  out.reserve(n + 7);
  out.push_back('@');
  // High byte first: a text of 300 bytes gives 0, 1, 44.
  out.push_back(static_cast<char>((n >> 16) & 0xff));
  out.push_back(static_cast<char>((n >> 8) & 0xff));
  out.push_back(static_cast<char>(n & 0xff));
  out.push_back(' ');
  out.append(text);
  out.append("\r\n");
  return out;
}

std::optional<std::string> decodeCountedLine(std::string_view bytes, std::size_t& pos) {
  // Testing pos first keeps the subtraction from wrapping. Seven bytes is a line with empty text.
  if (pos > bytes.size() || bytes.size() - pos < 7) return std::nullopt;
  if (bytes[pos] != '@' || bytes[pos + 4] != ' ') return std::nullopt;
  const auto byte = [&](std::size_t i) {
    // Without the unsigned step a byte above 127 could turn negative and spoil the length.
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[pos + i]));
  };
  const std::size_t n = (byte(1) << 16) | (byte(2) << 8) | byte(3);
  if (bytes.size() - pos - 7 < n) return std::nullopt;
  if (bytes[pos + 5 + n] != '\r' || bytes[pos + 6 + n] != '\n') return std::nullopt;
  std::string text(bytes.substr(pos + 5, n));
  pos += n + 7;
  return text;
}

std::string wrapText(std::string_view text, int width) {
  if (width < 1) return std::string(text);
  const auto w = static_cast<std::size_t>(width);
  std::string out;
  out.reserve(text.size() + text.size() / w * 2 + 2);
  std::size_t p = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', p);
    if (lf == std::string_view::npos) break;
    // n counts the characters from p up to and including the LF.
    std::size_t n = lf - p + 1;
    // n includes CR LF, so a line of exactly w characters stays whole. At width 10, 25 characters
    // become 10, 10 and 5.
    while (n > w + 2) {
      out.append(text.substr(p, w));
      out.append("\r\n");
      p += w;
      n -= w;
    }
    out.append(text.substr(p, lf + 1 - p));
    p = lf + 1;
  }
  out.append(text.substr(p));
  return out;
}

}  // namespace merpsion
