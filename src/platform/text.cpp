// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/text.h"

namespace merpsion::platform {

// Carries the one-byte case rules over to whole strings, compares texts by them, and cuts a text
// into lines. The string versions change a copy byte for byte, so length and positions stay as
// they were. In LineReader, next() builds on nextRaw(), which alone moves the position and notes
// how the line ended.
std::string foldCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = foldCase(c);
  return out;
}

char upperCase(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
  // Accented letters lie 32 above their capitals (0xE9 gives 0xC9). 0xF7 is a sign, not a letter,
  // and 0xFF has its capital at 0x9F, so both stay out.
  if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<char>(u - 32);
  switch (u) {
    case 0x9A:
      return static_cast<char>(0x8A);  // š
    case 0x9C:
      return static_cast<char>(0x8C);  // œ
    case 0x9E:
      return static_cast<char>(0x8E);  // ž
    case 0xFF:
      return static_cast<char>(0x9F);  // ÿ
    default:
      return c;
  }
}

std::string upperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upperCase(c);
  return out;
}

bool equalsFolded(std::string_view a, std::string_view b) {
  // Folding maps one byte to one byte, so texts of different length can never match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (foldCase(a[i]) != foldCase(b[i])) return false;
  return true;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiUpper(c);
  return out;
}

bool startsWithAsciiFolded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (asciiLower(text[i]) != asciiLower(prefix[i])) return false;
  return true;
}

std::string_view LineReader::nextRaw() {
  const std::size_t lf = text_.find('\n', pos_);
  endedByLf_ = lf != std::string_view::npos;
  const std::size_t end = endedByLf_ ? lf : text_.size();
  const std::string_view line = text_.substr(pos_, end - pos_);
  // At the text's end more() turns false: "ab\ncd" moves from 0 to 3 to 5.
  pos_ = endedByLf_ ? lf + 1 : text_.size();
  return line;
}

std::string_view LineReader::next() {
  const std::string_view line = nextRaw();
  // nextRaw() must run first, as it sets endedByLf_ for this line.
  return endedByLf_ ? withoutTrailingCr(line) : line;
}

std::string_view withoutTrailingCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace merpsion::platform
