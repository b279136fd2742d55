// SPDX-License-Identifier: GPL-3.0-or-later
#include "palmtop/fields.h"

#include <cstring>

namespace merpsion::palmtop {

namespace {

// value in decimal, padded on the left with pad to width characters; a value
// of more digits is written whole.
void appendPadded(std::string& out, std::uint64_t value, int width, char pad) {
  // The digits from the right end of the buffer, appended in one piece.
  char digits[20];
  char* const end = digits + sizeof digits;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  const auto n = static_cast<std::size_t>(end - p);
  if (width > 0 && static_cast<std::size_t>(width) > n)
    out.append(static_cast<std::size_t>(width) - n, pad);
  out.append(p, n);
}

}  // namespace

std::string digitsField(std::uint64_t value, int width) {
  std::string out;
  appendDigitsField(out, value, width);
  return out;
}

void appendDigitsField(std::string& out, std::uint64_t value, int width) {
  appendPadded(out, value, width, '0');
}

std::string countField(std::uint64_t value) {
  std::string out;
  appendPadded(out, value, 3, ' ');
  return out;
}

std::string fieldText(std::string_view text) {
  std::string out;
  appendFieldText(out, text);
  return out;
}

void appendFieldText(std::string& out, std::string_view text) {
  // Most fields hold no control byte: each run up to one goes in whole, the
  // run found eight bytes at a time.
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    const char* run = p;
    while (end - run >= 8 && !hasControlByte(run)) run += 8;
    while (run != end && !isControlByte(*run)) ++run;
    out.append(p, static_cast<std::size_t>(run - p));
    if (run == end) break;
    out.push_back(' ');
    p = run + 1;
  }
}

}  // namespace merpsion::palmtop
