// SPDX-License-Identifier: GPL-3.0-or-later
#include "palmtop/counted_line.h"

#include <algorithm>

namespace merpsion::palmtop {

namespace {

// The length the three bytes after pos give; four bytes must be there.
std::size_t lengthAt(std::string_view bytes, std::size_t pos) {
  // The step through unsigned char keeps bytes from 0x80 up from turning negative and filling the
  // high bits. Bytes 00 01 2C give 256 + 44 = 300.
  const auto byte = [&](std::size_t i) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[pos + i]));
  };
  return (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

}  // namespace

std::string encodeCountedLine(std::string_view text) {
  const std::size_t n = text.size();
  const auto prefix = countedLinePrefix(n);
  std::string out;
  out.reserve(n + kCountedLineOverhead);
  out.append(prefix.data(), prefix.size());
  out.append(text);
  out.append("\r\n");
  return out;
}

CountedLineCheck checkCountedLine(std::string_view bytes, std::size_t pos, std::size_t& length) {
  // pos is compared first because the unsigned subtraction would wrap for a pos past the end.
  if (pos > bytes.size() || bytes.size() - pos < kCountedLineOverhead || bytes[pos] != '@')
    return CountedLineCheck::NotALine;
  length = lengthAt(bytes, pos);
  if (bytes[pos + 4] != ' ' || bytes.size() - pos - kCountedLineOverhead < length)
    return CountedLineCheck::Cut;
  const std::size_t end = pos + kCountedLinePrefix + length;
  // Both reads are in range, as the overhead tested above includes these two bytes.
  if (bytes[end] != '\r' || bytes[end + 1] != '\n') return CountedLineCheck::NoLineEnd;
  return CountedLineCheck::Whole;
}

std::optional<std::string> decodeCountedLine(std::string_view bytes, std::size_t& pos) {
  std::size_t n = 0;
  if (checkCountedLine(bytes, pos, n) != CountedLineCheck::Whole) return std::nullopt;
  std::string text(bytes.substr(pos + kCountedLinePrefix, n));
  pos += n + kCountedLineOverhead;
  return text;
}

std::optional<std::string_view> readCountedLineLenient(std::string_view bytes, std::size_t& pos) {
  if (pos > bytes.size() || bytes.size() - pos < kCountedLinePrefix) return std::nullopt;
  const std::size_t length = lengthAt(bytes, pos);
  if (bytes.size() - pos - kCountedLinePrefix < length) return std::nullopt;
  // The result is a view into bytes and lives no longer than they do.
  const std::string_view text = bytes.substr(pos + kCountedLinePrefix, length);
  pos += kCountedLinePrefix + length;
  pos += std::min<std::size_t>(2, bytes.size() - pos);  // the CR LF
  return text;
}

}  // namespace merpsion::palmtop
