// SPDX-License-Identifier: GPL-3.0-or-later
// The fields the palmtop's group lines, subject records and message records
// share: "0000000" offsets, "000" numbers, "@@@" counts, and the mark in
// column 13.
#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace merpsion::palmtop
