// SPDX-License-Identifier: GPL-3.0-or-later
// The counted line of the palmtop's files: "@", the text's length as three
// big-endian bytes, " ", the text, CR LF. Its writer, the strict reader (the
// line as the palmtop reads it) and the lenient reader of the lists the
// palmtop hands back.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace merpsion::palmtop {

// The most text bytes one counted line may carry on the palmtop.
inline constexpr std::size_t kMaxCountedLine = 65535;

// "@", the three length bytes and " ".
inline constexpr std::size_t kCountedLinePrefix = 5;
// The prefix and the CR LF.
inline constexpr std::size_t kCountedLineOverhead = kCountedLinePrefix + 2;

// The prefix of a counted line of length text bytes. The length field holds
// up to 16,777,215; callers keep texts within kMaxCountedLine.
inline std::array<char, kCountedLinePrefix> countedLinePrefix(std::size_t length) {
  return {'@', static_cast<char>((length >> 16) & 0xff), static_cast<char>((length >> 8) & 0xff),
          static_cast<char>(length & 0xff), ' '};
}

// countedLinePrefix(length) written straight into the kCountedLinePrefix
// bytes from at (no array on the stack for each line, which the stack
// protector would check).
inline void putCountedLinePrefix(char* at, std::size_t length) {
  at[0] = '@';
  at[1] = static_cast<char>((length >> 16) & 0xff);
  at[2] = static_cast<char>((length >> 8) & 0xff);
  at[3] = static_cast<char>(length & 0xff);
  at[4] = ' ';
}

// The prefix, the text and CR LF.
std::string encodeCountedLine(std::string_view text);

// What stands at a position of a file of counted lines.
enum class CountedLineCheck {
  Whole,      // a whole counted line
  NotALine,   // fewer than seven bytes left, or no "@" there
  Cut,        // no " " after the length, or the text and its line end pass the end
  NoLineEnd,  // the text is whole but no CR LF follows it
};

// Checks the counted line at pos; length gets the prefix's length whenever
// the result is not NotALine.
CountedLineCheck checkCountedLine(std::string_view bytes, std::size_t pos, std::size_t& length);

// Reads the counted line that starts at pos in bytes, as the palmtop does:
// the length from the prefix, then that many bytes, then CR LF. Returns the
// text and moves pos past the line; nullopt (pos unchanged) when the bytes
// there are not a whole counted line.
std::optional<std::string> decodeCountedLine(std::string_view bytes, std::size_t& pos);

// Reads the counted line at pos as the returned lists are read: the length
// from the prefix's three length bytes (its "@" and " " are not checked),
// then that many bytes, then up to two bytes of line end, whatever they are.
// Returns the text and moves pos past the line; nullopt (pos unchanged) when
// the prefix or the text is cut by the end.
std::optional<std::string_view> readCountedLineLenient(std::string_view bytes, std::size_t& pos);

}  // namespace merpsion::palmtop
