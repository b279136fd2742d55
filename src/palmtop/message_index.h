// SPDX-License-Identifier: GPL-3.0-or-later
// The message index "subjects.lst": one counted line per message,
// "0000000 000 *" (where the message starts in its group's message file, how
// many lines it has, the mark), the summary, then the ID field
// "$%&" + Message-ID + "%&$" + the three-digit group number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace merpsion::palmtop {

inline constexpr std::string_view kMessageIndexName = "subjects.lst";

// A group's message file takes at most this many messages.
inline constexpr std::uint32_t kMaxMessagesPerGroup = 999;

// The ID field's brackets.
inline constexpr std::string_view kIdStart = "$%&";
inline constexpr std::string_view kIdEnd = "%&$";

// Fixed part of a message record: 13 characters before the summary, 3 + 3
// around the message ID and 3 for the group number.
inline constexpr std::size_t kMessageRecordFixed = 13 + 3 + 3 + 3;

// A record's text (without the counted line around it). The summary and the
// ID go through fieldText; a "$%&" in the summary is written as "$% ", so
// that the ID field is the first "$%&" of the text.
std::string messageRecordText(std::uint64_t messageStart, std::uint32_t lineCount, char mark,
                              std::string_view summary, std::string_view messageId,
                              std::uint32_t groupNumber);
// The same written at out, which has room for kMessageRecordFixed and the
// sizes of summary and messageId, when the record is of the usual form (the
// numbers within their fields, no "$" in the summary); false, with nothing
// written, otherwise.
bool putMessageRecordText(char* out, std::uint64_t messageStart, std::uint32_t lineCount, char mark,
                          std::string_view summary, std::string_view messageId,
                          std::uint32_t groupNumber);
// The same appended to text.
void appendMessageRecordText(std::string& text, std::uint64_t messageStart, std::uint32_t lineCount,
                             char mark, std::string_view summary, std::string_view messageId,
                             std::uint32_t groupNumber);

// True when messageRecordText writes the ID so that readMessageIndex reads it
// back unchanged: it holds no "%&$" (which would end the field early) and no
// control byte (written as a space), and its record fits a counted line. A
// "$%&" inside the ID is harmless: the field starts at the first one.
bool idFitsField(std::string_view messageId);

// The Message-ID of a record text: between its first "$%&" and the "%&$"
// after it; end is where the "%&$" ends. nullopt when the text has no such
// field.
struct IdField {
  std::string_view messageId;
  std::size_t end = 0;
};
std::optional<IdField> findIdField(std::string_view text);

// One usable record of a returned message index.
struct ReturnedMessage {
  std::string messageId;    // between the first "$%&" and the "%&$" after it
  int groupNumber = 0;      // the three characters after that "%&$"
  bool unreadMark = false;  // "*" in column 13 of the record text
};

struct MessageIndex {
  std::vector<ReturnedMessage> messages;  // in file order
  int skipped = 0;                        // records without a usable ID or group number, or blank
  bool truncated = false;                 // the file ended inside a record, which ended the reading
};

// Reads the counted lines of a returned message index (leniently, see
// readCountedLineLenient). A record whose text is empty or all spaces, or
// that has no "$%&", no "%&$" after it or no group number, is skipped; a
// record the file ends inside ends the reading.
MessageIndex readMessageIndex(std::string_view bytes);

}  // namespace merpsion::palmtop
