// Readers of the two lists that come back from the palmtop: the group index
// ("grouplst.lst") and the message index ("subjects.lst"), with the unread
// marks the palmtop's reader changed. They only parse; nothing here touches
// the store or a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace merpsion {

inline constexpr std::string_view kGroupIndexName = "grouplst.lst";
inline constexpr std::string_view kMessageIndexName = "subjects.lst";

// Group numbers are three digits, so no more lines than this can be named.
inline constexpr std::size_t kMaxReturnedGroups = 999;

// One line of the returned group index; its group number is its position
// (counted from 1).
struct ReturnedGroup {
  std::string tableName;  // column 18 on, every "." turned into ":"
  bool allRead = false;   // "D" in column 13
};

// The lines of the group index, at most kMaxReturnedGroups. Lines end with
// CR LF (a bare LF is taken as well); a last line without an end counts.
std::vector<ReturnedGroup> readGroupIndex(std::string_view bytes);

// One usable record of the returned message index.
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

// Reads the counted lines of the message index: "@", a three-byte big-endian
// length, a space, the text, CR LF. A record whose text is empty or all
// spaces, or that has no "$%&", no "%&$" after it or no group number, is
// skipped; a record the file ends inside ends the reading.
MessageIndex readMessageIndex(std::string_view bytes);

// The value Read gets: unread only for "*" in a group without the all-read mark.
inline bool readValue(bool unreadMark, bool groupAllRead) {
  return !unreadMark || groupAllRead;
}

}  // namespace merpsion
