// SPDX-License-Identifier: GPL-3.0-or-later
// The palmtop's writers given any field texts (a damaged store's group names,
// subjects, senders and IDs), each line read back by the readers: no field
// adds or splits a line, and an ID that idFitsField accepts comes back
// unchanged. The first byte is the group number, the next two the length of
// the first text; the rest is the second text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "palmtop/counted_line.h"
#include "palmtop/fields.h"
#include "palmtop/group_index.h"
#include "palmtop/message_file.h"
#include "palmtop/message_index.h"
#include "palmtop/subject_index.h"

namespace palmtop = merpsion::palmtop;

namespace {

bool hasControlByte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), palmtop::isControlByte);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint32_t group = 1u + data[0] * 3u;  // 1 to 766
  const std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::size_t n = std::min<std::size_t>((std::size_t{data[1]} << 8) | data[2], rest.size());
  const std::string_view first = rest.substr(0, n), second = rest.substr(n);

  // Message record: the first text as the summary, the second as the ID.
  const std::string record =
      palmtop::encodeCountedLine(palmtop::messageRecordText(168, 12, '*', first, second, group)) +
      palmtop::encodeCountedLine(palmtop::messageRecordText(0, 1, ' ', "next", "<n@x>", 2));
  const auto index = palmtop::readMessageIndex(record);
  if (index.truncated || index.messages.empty() || index.messages.back().messageId != "<n@x>")
    __builtin_trap();
  const bool same = index.messages.size() == 2 && index.messages[0].messageId == second &&
                    index.messages[0].groupNumber == static_cast<int>(group) &&
                    index.messages[0].unreadMark;
  if (palmtop::idFitsField(second) && !same) __builtin_trap();
  if (!palmtop::idFitsField(second) && same &&
      second.size() <= palmtop::kMaxCountedLine - palmtop::kMessageRecordFixed)
    __builtin_trap();

  // Group line: the first text as the name; the line after it stays in place.
  const std::string lines = palmtop::groupIndexLine(0, 1, '*', 1, first) +
                            palmtop::groupIndexLine(84, 1, ' ', 1, "merrow.next");
  const auto groups = palmtop::readGroupIndex(lines);
  if (groups.size() != 2 || groups[0].name != palmtop::fieldText(first) ||
      groups[1].name != "merrow.next")
    __builtin_trap();

  // Subject record: 77 characters, none of them a control byte.
  const std::string subject = palmtop::subjectRecordText(0, 1, '*', first);
  if (subject.size() != 77 || hasControlByte(subject)) __builtin_trap();

  // A message's header: six lines whatever its fields hold.
  std::string header;
  palmtop::appendMessageHeader(header, {second, first, first, second, first});
  std::size_t lineEnds = 0;
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header[i] == '\n') ++lineEnds;
    if ((header[i] == '\r') != (i + 1 < header.size() && header[i + 1] == '\n')) __builtin_trap();
  }
  if (lineEnds != 6) __builtin_trap();
  return 0;
}
