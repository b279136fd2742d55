// SPDX-License-Identifier: GPL-3.0-or-later
// Windows-1252, the store's character set, from the Unicode text that libmdb
// gives out as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace merpsion::store {

// Appends utf8 to out as Windows-1252 bytes, one character for one: the 27
// characters of 0x80 to 0x9F by table, U+0081, U+008D, U+008F, U+0090 and
// U+009D as the bytes Windows reads them as, U+00A0 to U+00FF as themselves,
// and "?" for every character that Windows-1252 lacks and every byte that is
// not part of a well-formed UTF-8 sequence.
void appendAsCp1252(std::string& out, std::string_view utf8);

// A JET 3 file's text: Windows-1252 bytes already, each one taken as it is
// (the five undefined bytes too).
inline void appendJet3Text(std::string& out, std::string_view bytes) {
  out.append(bytes);
}

// Windows-1252 bytes as UTF-16LE code units, each byte one character (the
// five undefined bytes as U+0081... as Windows reads them), as an Access file
// keeps its text.
std::string cp1252ToUtf16le(std::string_view cp1252);

inline std::string utf8ToCp1252(std::string_view utf8) {
  std::string out;
  appendAsCp1252(out, utf8);
  return out;
}

}  // namespace merpsion::store
