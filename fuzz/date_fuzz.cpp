// SPDX-License-Identifier: GPL-3.0-or-later
// Date header texts as any sender (or a damaged store) may have left them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "export/message_date.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto t = merpsion::readMessageDate(text)) {
    // A date that reads is one the Date line can show.
    if (t->month < 1 || t->month > 12 || t->day < 1 || t->day > 31 || t->year < 1 ||
        t->year > 9999 || t->hour < 0 || t->hour > 23 || t->minute < 0 || t->minute > 59 ||
        t->second < 0 || t->second > 59)
      __builtin_trap();
    if (merpsion::formatMessageTime(*t).size() != 30) __builtin_trap();
  }
  // The usual form is read by position; with its first blank doubled the
  // text goes through the tokens, which pass over blanks: both read one moment.
  if (const std::size_t blank = text.find(' '); blank != std::string_view::npos) {
    const std::string spaced =
        std::string(text.substr(0, blank)) + " " + std::string(text.substr(blank));
    const auto a = merpsion::readMessageDate(text);
    const auto b = merpsion::readMessageDate(spaced);
    if (a.has_value() != b.has_value() ||
        (a && merpsion::formatMessageTime(*a) != merpsion::formatMessageTime(*b)))
      __builtin_trap();
  }
  const std::string line = merpsion::dateLine(text);
  if (line.compare(0, 6, "Date: ") != 0) __builtin_trap();
  // The Date line stays one line of the message's header.
  for (const char c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') __builtin_trap();
  return 0;
}
