// SPDX-License-Identifier: GPL-3.0-or-later
#include "palmtop/message_index.h"

#include <cstring>

#include "palmtop/counted_line.h"
#include "palmtop/fields.h"

namespace merpsion::palmtop {

namespace {

// True for an empty text as well.
bool blank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

// Takes the ID, group number and mark from a record text; false when the
// text does not hold them.
bool parseRecord(std::string_view text, ReturnedMessage& out) {
  const std::optional<IdField> id = findIdField(text);
  if (!id) return false;

  // The group number: up to three characters, leading spaces skipped, then
  // decimal digits.
  std::string_view number = text.substr(id->end, 3);
  while (!number.empty() && number.front() == ' ') number.remove_prefix(1);
  // At most three digits are read, so the value stays within 999. "  7" gives 7, and a field
  // without a leading digit is refused.
  int group = 0;
  std::size_t digits = 0;
  while (digits < number.size() && number[digits] >= '0' && number[digits] <= '9')
    group = group * 10 + (number[digits++] - '0');
  if (digits == 0) return false;

  // out is filled only after the ID and number are both found, so a refused record leaves it
  // untouched.
  out.messageId = id->messageId;
  out.groupNumber = group;
  out.unreadMark = text.size() > kMarkAt && text[kMarkAt] == kUnreadMark;
  return true;
}

}  // namespace

std::string messageRecordText(std::uint64_t messageStart, std::uint32_t lineCount, char mark,
                              std::string_view summary, std::string_view messageId,
                              std::uint32_t groupNumber) {
  std::string text;
  appendMessageRecordText(text, messageStart, lineCount, mark, summary, messageId, groupNumber);
  return text;
}

namespace {

// value as width digits with leading zeros at p (value below 10^width).
void putDigits(char* p, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

bool putMessageRecordText(char* p, std::uint64_t messageStart, std::uint32_t lineCount, char mark,
                          std::string_view summary, std::string_view messageId,
                          std::uint32_t groupNumber) {
  if (messageStart > kMaxOffset || lineCount > 999 || groupNumber > 999 ||
      summary.find('$') != std::string_view::npos)
    return false;
  putDigits(p, messageStart, 7);
  p[7] = ' ';
  putDigits(p + 8, lineCount, 3);
  p[11] = ' ';
  p[12] = mark;
  p += 13;
  if (!summary.empty()) std::memcpy(p, summary.data(), summary.size());
  blankControlBytes(p, summary.size());
  p += summary.size();
  std::memcpy(p, kIdStart.data(), kIdStart.size());
  p += kIdStart.size();
  if (!messageId.empty()) std::memcpy(p, messageId.data(), messageId.size());
  blankControlBytes(p, messageId.size());
  p += messageId.size();
  std::memcpy(p, kIdEnd.data(), kIdEnd.size());
  putDigits(p + kIdEnd.size(), groupNumber, 3);
  return true;
}

void appendMessageRecordText(std::string& text, std::uint64_t messageStart, std::uint32_t lineCount,
                             char mark, std::string_view summary, std::string_view messageId,
                             std::uint32_t groupNumber) {
  const std::size_t from = text.size();
  text.resize(from + kMessageRecordFixed + summary.size() + messageId.size());
  if (putMessageRecordText(text.data() + from, messageStart, lineCount, mark, summary, messageId,
                           groupNumber))
    return;
  text.resize(from);
  text.reserve(text.size() + kMessageRecordFixed + summary.size() + messageId.size());
  appendDigitsField(text, messageStart, 7);
  text += ' ';
  appendDigitsField(text, lineCount, 3);
  text += ' ';
  text += mark;
  const std::size_t summaryAt = text.size();
  appendFieldText(text, summary);
  // A "$%&" of the summary would be taken for the start of the ID field.
  if (summary.find('$') != std::string_view::npos)
    for (std::size_t at = text.find(kIdStart, summaryAt); at != std::string::npos;
         at = text.find(kIdStart, at + kIdStart.size()))
      text[at + kIdStart.size() - 1] = ' ';
  text += kIdStart;
  appendFieldText(text, messageId);
  text += kIdEnd;
  appendDigitsField(text, groupNumber, 3);
}

bool idFitsField(std::string_view messageId) {
  if (messageId.size() > kMaxCountedLine - kMessageRecordFixed) return false;
  if (messageId.find(kIdEnd) != std::string_view::npos) return false;
  const std::size_t n = messageId.size();
  if (n < 8) {
    for (const char c : messageId)
      if (isControlByte(c)) return false;
    return true;
  }
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    if (hasControlByte(messageId.data() + i)) return false;
  // The last eight bytes, perhaps overlapping those already looked at.
  return i == n || !hasControlByte(messageId.data() + n - 8);
}

// Takes the first start marker and the first end marker after it; end is the index just behind
// that marker, where the group number begins. The ID is a view into text.
std::optional<IdField> findIdField(std::string_view text) {
  const std::size_t start = text.find(kIdStart);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t idFrom = start + kIdStart.size();
  const std::size_t stop = text.find(kIdEnd, idFrom);
  if (stop == std::string_view::npos) return std::nullopt;
  return IdField{text.substr(idFrom, stop - idFrom), stop + kIdEnd.size()};
}

MessageIndex readMessageIndex(std::string_view bytes) {
  MessageIndex index;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::optional<std::string_view> text = readCountedLineLenient(bytes, pos);
    // The reader leaves pos where it was on a cut line, so going on would loop forever; messages
    // read so far are kept.
    if (!text) {
      index.truncated = true;
      break;
    }
    ReturnedMessage m;
    // pos is already past this line, so a blank or malformed record costs only itself and reading
    // goes on with the next.
    if (blank(*text) || !parseRecord(*text, m)) {
      ++index.skipped;
      continue;
    }
    index.messages.push_back(std::move(m));
  }
  return index;
}

}  // namespace merpsion::palmtop
