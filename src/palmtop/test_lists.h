// SPDX-License-Identifier: GPL-3.0-or-later
// Builds returned lists for tests, byte for byte as the export writes them
// and the palmtop hands them back: offsets and counts are fixed, the mark and
// the names are the test's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "palmtop/counted_line.h"
#include "palmtop/group_index.h"
#include "palmtop/message_index.h"
#include "palmtop/subject_index.h"

namespace merpsion::testlists {

// "@", three length bytes (big-endian), a space, the text, CR LF.
inline std::string countedLine(std::string_view text) {
  return palmtop::encodeCountedLine(text);
}

// A message record's text: offset 0, 12 lines, the mark in column 13, the
// summary, "$%&", the ID, "%&$" and the three-digit group number.
inline std::string messageText(char mark, std::string_view summary, std::string_view id,
                               int group) {
  return palmtop::messageRecordText(0, 12, mark, summary, id, static_cast<std::uint32_t>(group));
}

inline std::string messageRecord(char mark, std::string_view summary, std::string_view id,
                                 int group) {
  return countedLine(messageText(mark, summary, id, group));
}

// A group index line with the mark in column 13 and the name from column 18.
inline std::string groupLine(std::string_view name, char mark = '*') {
  return palmtop::groupIndexLine(0, 1, mark, 1, name);
}

inline std::string groupIndex(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l;
  return out;
}

// One group of a returned set: its name, the mark in column 13 of its line,
// and its message record texts (each its own subject).
struct ListedGroup {
  std::string name;
  char mark = '*';
  std::vector<std::string> records;
};

// The group index, subject index and message index of groups, their offsets
// and counts agreeing as the export writes them.
struct ReturnedSet {
  std::string groupIndex;
  std::string subjectIndex;
  std::string messageIndex;
};

inline ReturnedSet returnedSet(const std::vector<ListedGroup>& groups) {
  ReturnedSet set;
  for (const auto& g : groups) {
    const std::size_t subjectStart = set.subjectIndex.size();
    for (const auto& text : g.records) {
      set.subjectIndex +=
          countedLine(palmtop::subjectRecordText(set.messageIndex.size(), 1, g.mark, "key"));
      set.messageIndex += countedLine(text);
    }
    const auto count = static_cast<std::uint32_t>(g.records.size());
    set.groupIndex += palmtop::groupIndexLine(subjectStart, count, g.mark, count, g.name);
  }
  return set;
}

// One message of a returned set built message by message.
struct ListedMessage {
  std::string group;
  char mark = ' ';
  std::string id;
};

// The returned set of messages in their order: a run of messages of one
// group is one group line (a new line after every 999, as a group's message
// file holds no more), each message its own subject.
inline ReturnedSet returnedSetOf(const std::vector<ListedMessage>& messages) {
  std::vector<ListedGroup> groups;
  for (const auto& m : messages) {
    if (groups.empty() || groups.back().name != m.group ||
        groups.back().records.size() == palmtop::kMaxMessagesPerGroup)
      groups.push_back({m.group, '*', {}});
    groups.back().records.push_back(messageText(m.mark, "", m.id, static_cast<int>(groups.size())));
  }
  return returnedSet(groups);
}

}  // namespace merpsion::testlists
