/*
 * Turns raw bytes from the palmtop into plain structs, holding no state between calls. The group
 * reader splits on line ends, while the message reader steps from one length prefix to the next,
 * so message text may itself contain line breaks. Damaged message records are counted rather than
 * reported as errors.
 */
#include "reconcile/returned_lists.h"

#include <algorithm>

namespace merpsion {

std::vector<ReturnedGroup> readGroupIndex(std::string_view bytes) {
  std::vector<ReturnedGroup> groups;
  std::size_t pos = 0;
  while (pos < bytes.size() && groups.size() < kMaxReturnedGroups) {
    std::size_t end = bytes.find('\n', pos);
    const std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = next;

    ReturnedGroup g;
    g.allRead = line.size() >= 13 && line[12] == 'D';
    if (line.size() > 17) {
      g.tableName = line.substr(17);
      for (char& c : g.tableName)
        if (c == '.') c = ':';
    }
    // Short or empty lines are stored too, since dropping one would shift the number of every
    // group after it.
    groups.push_back(std::move(g));
  }
  return groups;
}

namespace {

constexpr std::string_view kIdStart = "$%&";
constexpr std::string_view kIdEnd = "%&$";

bool blank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// Takes the ID, group number and mark from a record text; false when the
// text does not hold them.
bool parseRecord(std::string_view text, ReturnedMessage& out) {
  const std::size_t start = text.find(kIdStart);
  if (start == std::string_view::npos) return false;
  // Searching past the opening marker matters: in "$%&$" the closing marker would otherwise match
  // at its second character.
  const std::size_t idFrom = start + kIdStart.size();
  const std::size_t stop = text.find(kIdEnd, idFrom);
  if (stop == std::string_view::npos) return false;

  // The group number: up to three characters, leading spaces skipped, then
  // decimal digits.
  std::string_view number = text.substr(stop + kIdEnd.size(), 3);
  while (!number.empty() && number.front() == ' ') number.remove_prefix(1);
  // At most three digits are read, so the value stays within 0 to 999: "012" gives 12 and " 7x"
  // gives 7.
  int group = 0;
  std::size_t digits = 0;
  while (digits < number.size() && number[digits] >= '0' && number[digits] <= '9')
    group = group * 10 + (number[digits++] - '0');
  if (digits == 0) return false;

  out.messageId = text.substr(idFrom, stop - idFrom);
  out.groupNumber = group;
  out.unreadMark = text.size() >= 13 && text[12] == '*';
  return true;
}

}  // namespace

MessageIndex readMessageIndex(std::string_view bytes) {
  MessageIndex index;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 5) {  // a prefix that cannot be read in full
      index.truncated = true;
      break;
    }
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[pos + i]); };
    // Bytes 00 01 2C give 300. The cast to unsigned char keeps bytes from 0x80 up from turning
    // negative.
    const std::size_t length = (std::size_t{byte(1)} << 16) | (std::size_t{byte(2)} << 8) | byte(3);
    pos += 5;
    if (bytes.size() - pos < length) {  // the file ends inside the text
      index.truncated = true;
      break;
    }
    const std::string_view text = bytes.substr(pos, length);
    pos += length;
    // These bytes are skipped unchecked; the minimum keeps pos within the input when the last
    // record lacks them.
    pos += std::min<std::size_t>(2, bytes.size() - pos);  // the CR LF

    ReturnedMessage m;
    if (blank(text) || !parseRecord(text, m)) {
      ++index.skipped;
      continue;
    }
    index.messages.push_back(std::move(m));
  }
  return index;
}

}  // namespace merpsion
