// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of the store's "INI Info" records, as the offline reader, a hand
// edit or a damaged store may have left them: the sender identity (Data01,
// Data02 and Data06 of the first record, Data01 of the second) and the
// subscribed newsgroups (Data04 of the second). The first four bytes give the
// lengths of the four identity texts, which follow one after another; the
// rest is the subscription text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/sender_identity.h"
#include "export/export_walk.h"
#include "palmtop/fields.h"
#include "palmtop/newsgroup_list.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "replies/outgoing_headers.h"
#include "store/table_names.h"

namespace {

class FixedClock : public merpsion::platform::Clock {
 public:
  merpsion::platform::LocalDateTime now() const override {
    merpsion::platform::LocalDateTime t;
    t.year = 1998;
    t.month = 10;
    t.day = 21;
    t.hour = 14;
    t.minute = 5;
    t.second = 33;
    t.weekday = 3;
    t.utcOffsetMinutes = 60;
    return t;
  }
};

bool hasControlByte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), merpsion::palmtop::isControlByte);
}

// Lines that each end with CR LF, and no other CR or LF.
std::size_t crlfLines(std::string_view s) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n')) __builtin_trap();
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) __builtin_trap();
    lines += s[i] == '\n';
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
  std::string_view texts[4];
  for (int i = 0; i < 4; ++i) {
    const std::size_t n = std::min<std::size_t>(data[i], rest.size());
    texts[i] = rest.substr(0, n);
    rest.remove_prefix(n);
  }
  const std::string_view name = texts[0], address = texts[1], number = texts[2], keep = texts[3];

  const merpsion::SenderIdentity sender = merpsion::senderIdentityFrom(name, address, number, keep);
  // Each text keeps its length; the From line and the header block stay the
  // lines they are, whatever the store holds.
  if (sender.fromText.size() != name.size() + address.size() + 3) __builtin_trap();
  if (sender.address.size() != address.size() || sender.idNumberText != number) __builtin_trap();
  if (sender.keepMail != (merpsion::platform::foldCase(keep) == "keep=true")) __builtin_trap();
  if (crlfLines("From: " + sender.fromText + "\r\n") != 1) __builtin_trap();
  FixedClock clock;
  merpsion::MessageIdSequence sequence;
  const std::string headers = merpsion::makeOutgoingHeaders(sender, clock, sequence);
  if (crlfLines(headers) != 2 || !headers.starts_with("Message-ID: <")) __builtin_trap();

  // The subscription text: one name a line, none holding a line end; the
  // newsgroup list made of them has its count, an empty line, "Mail" and one
  // line per name, and reads back as the names that are not empty.
  const std::vector<std::string> groups = merpsion::splitSubscribedGroups(rest);
  std::size_t lineFeeds = 0;
  for (char c : rest) lineFeeds += c == '\n';
  if (groups.size() != lineFeeds + (!rest.empty() && rest.back() != '\n' ? 1 : 0)) __builtin_trap();
  std::vector<std::string> named;
  for (const auto& g : groups) {
    if (g.find('\n') != std::string::npos) __builtin_trap();
    if (merpsion::store::tableNameFromGroup(g).find('.') != std::string::npos) __builtin_trap();
    if (!g.empty()) named.push_back(merpsion::palmtop::fieldText(g));
  }
  const std::string list = merpsion::palmtop::newsgroupListText(groups);
  if (crlfLines(list) != groups.size() + 3) __builtin_trap();
  if (!list.starts_with(std::to_string(groups.size()) + "\r\n\r\nMail\r\n")) __builtin_trap();
  if (merpsion::palmtop::readNewsgroupList(list) != named) __builtin_trap();
  for (const auto& n : named)
    if (hasControlByte(n)) __builtin_trap();
  return 0;
}
