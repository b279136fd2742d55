// SPDX-License-Identifier: GPL-3.0-or-later
// The fields the palmtop's group lines, subject records and message records
// share: "0000000" offsets, "000" numbers, "@@@" counts, and the mark in
// column 13.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace merpsion::palmtop {

// Offsets are seven digits.
inline constexpr std::uint64_t kMaxOffset = 9'999'999;

// Where the mark stands (column 13, counted from 1) and what it may be.
inline constexpr std::size_t kMarkAt = 12;
inline constexpr char kUnreadMark = '*';
inline constexpr char kReadMark = ' ';
inline constexpr char kAllReadMark = 'D';  // a group line the palmtop's reader marked

// value with leading zeros to width digits ("0000042").
std::string digitsField(std::uint64_t value, int width);

// digitsField(value, width) appended to out.
void appendDigitsField(std::string& out, std::uint64_t value, int width);

// value right-aligned in three characters ("  7").
std::string countField(std::uint64_t value);

// True for the bytes no field may carry into a line: 0x00-0x1F (CR, LF, tab,
// NUL...) and 0x7F.
constexpr bool isControlByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7f;
}

// A field's text (a group name, subject, sender, friendly name, ID, date) as
// a line of a list or a message's header line carries it: every control byte
// written as a space, so that no field can add, split or end a line and every
// later column stays where it is. The length is unchanged.
std::string fieldText(std::string_view text);

// fieldText(text) appended to out.
void appendFieldText(std::string& out, std::string_view text);

// True when one of the eight bytes at p is a control byte: below 0x20 (a
// byte minus 0x20 borrows and the byte had no top bit) or 0x7F (its XOR with
// 0x7F is zero).
inline bool hasControlByte(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kTops = 0x8080808080808080u;
  const std::uint64_t y = x ^ (0x7f * kOnes);
  return (((x - 0x20 * kOnes) & ~x) | ((y - kOnes) & ~y)) & kTops;
}

// Makes the n bytes at p their fieldText in place, eight at a time where
// they hold no control byte.
inline void blankControlBytes(char* p, std::size_t n) {
  const auto blank8 = [p](std::size_t at) {
    if (hasControlByte(p + at))
      for (std::size_t k = at; k < at + 8; ++k)
        if (isControlByte(p[k])) p[k] = ' ';
  };
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i)
      if (isControlByte(p[i])) p[i] = ' ';
    return;
  }
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) blank8(i);
  // The last eight bytes, which may overlap those already made spaces: a
  // space stays one.
  if (i < n) blank8(n - 8);
}

}  // namespace merpsion::palmtop
