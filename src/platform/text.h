// SPDX-License-Identifier: GPL-3.0-or-later
// Text rules: the letter case of the store's character set (cp1252), and
// splitting a text into lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace merpsion::platform {

// Lower case of one cp1252 byte: A-Z, À-Þ (not ×), Š Œ Ž Ÿ.
constexpr char foldCase(char c) {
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

// The text with every cp1252 letter lower-cased.
std::string foldCase(std::string_view text);

// Upper case of one cp1252 byte, the reverse of foldCase: a-z, à-þ (not ÷),
// š œ ž ÿ.
char upperCase(char c);

// The text with every cp1252 letter upper-cased.
std::string upperCase(std::string_view text);

// Equal without regard to letter case.
bool equalsFolded(std::string_view a, std::string_view b);

// ASCII letter case, for what is matched in ASCII only (commands, keys,
// drive letters, table names as the engine compares them): only A-Z and a-z.
constexpr bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char asciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);
// True when text begins with prefix, ASCII letters matched without regard to case.
bool startsWithAsciiFolded(std::string_view text, std::string_view prefix);

// Hands out the lines of a text one by one, without copying the text. A line
// ends at LF; text after the last LF is a last line (an LF at the very end
// starts none).
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool more() const { return pos_ < text_.size(); }
  // Where the next line starts in the text.
  std::size_t position() const { return pos_; }
  // The next line without its line end: the LF, and a CR right before it.
  // A last line without LF keeps a CR at its end.
  std::string_view next();
  // The next line without its LF; a CR before the LF stays.
  std::string_view nextRaw();
  // True when the line handed out last was ended by an LF, not by the text's end.
  bool endedByLf() const { return endedByLf_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool endedByLf_ = false;
};

// The line without one CR at its end.
std::string_view withoutTrailingCr(std::string_view line);

}  // namespace merpsion::platform
