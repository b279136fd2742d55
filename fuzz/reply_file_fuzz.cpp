// SPDX-License-Identifier: GPL-3.0-or-later
// A reply file as the palmtop, a damaged card or a stray file may have left
// it, and the texts of the store that the headers are made from.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "replies/outgoing_headers.h"
#include "replies/reply_file.h"

namespace {

// One header line: text without LF, then CR LF.
bool isOneLine(const std::string& s) {
  return s.size() >= 2 && s.ends_with("\r\n") && s.find('\n') == s.size() - 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::size_t lineEnds = 0;
  for (char c : bytes) lineEnds += c == '\n';
  const bool threeLines = lineEnds >= 3 || (lineEnds == 2 && !bytes.ends_with('\n'));
  const auto reply = merpsion::parseReplyFile(bytes);
  if (reply.has_value() != threeLines) __builtin_trap();
  if (reply) {
    if (!isOneLine(reply->to) || !isOneLine(reply->subject)) __builtin_trap();
    if (!reply->message.ends_with("\r\n")) __builtin_trap();
    if (reply->message.size() > bytes.size() * 2 + 2) __builtin_trap();
    if (reply->mail != reply->to.starts_with("To:")) __builtin_trap();
  }

  // The same bytes as the store's Message-ID number and sender address.
  const std::string serial = merpsion::messageIdSerial(merpsion::messageIdNumber(bytes));
  if (serial.empty() || serial.find_first_not_of("-0123456789") != std::string::npos)
    __builtin_trap();
  const std::string domain = merpsion::messageIdDomain(bytes);
  if (!domain.empty() && domain[0] != '@') __builtin_trap();
  if (const auto t = merpsion::parseTimestamp(bytes.substr(0, 14)))
    if (merpsion::timestampText(*t) != bytes.substr(0, 14)) __builtin_trap();
  // The key of a Message-ID line is its timestamp, perhaps with "-" and a
  // number.
  const std::string key = merpsion::messageIdKey(bytes);
  if (!key.empty() &&
      (key.size() < 14 || key.find_first_not_of("-0123456789") != std::string::npos))
    __builtin_trap();
  return 0;
}
