// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/cp1252.h"

#include <cstdint>

namespace merpsion::store {

namespace {

// The characters of Windows-1252's bytes 0x80 to 0x9F; 0 where the byte is
// undefined and Windows reads it as the control character of that number.
constexpr char32_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

char fromCodePoint(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  // Only the five code points whose table entry is 0 keep their number. U+0080 becomes "?",
  // because byte 0x80 already means the euro sign.
  if (c >= 0x80 && c <= 0x9F) return kHigh[c - 0x80] == 0 ? static_cast<char>(c) : '?';
  // The index is the byte's distance from 0x80: U+2019 is entry 18 and gives 0x92. The zero
  // entries cannot match, as small values have returned above.
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == c) return static_cast<char>(0x80 + i);
  return '?';
}

}  // namespace

void appendAsCp1252(std::string& out, std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t c = 0, min = 0;
    // 0xC0 and 0xC1 could only begin overlong forms; they, stray continuation bytes and 0xF5
    // upward leave len at 0.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4, c = b & 0x07, min = 0x10000;
    }
    std::size_t k = 1;
    while (len && k < len && i + k < n && (p[i + k] & 0xC0) == 0x80) {
      c = (c << 6) | (p[i + k] & 0x3F);
      ++k;
    }
    // min catches overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (!len || k < len || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back('?');  // one mark for the bytes that make no character
      // Only the bytes taken so far are skipped, at least one: E2 82 41 gives "?" and then "A".
      i += k;
      continue;
    }
    out.push_back(fromCodePoint(c));
    i += len;
  }
}

std::string cp1252ToUtf16le(std::string_view cp1252) {
  std::string out;
  out.reserve(cp1252.size() * 2);
  for (const char ch : cp1252) {
    const auto b = static_cast<unsigned char>(ch);
    // Every value here fits one UTF-16 unit, so no surrogates are needed; 0x80 becomes the bytes
    // AC 20.
    const char32_t c = (b >= 0x80 && b <= 0x9F && kHigh[b - 0x80] != 0) ? kHigh[b - 0x80] : b;
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

}  // namespace merpsion::store
