// SPDX-License-Identifier: GPL-3.0-or-later
#include "reconcile/returned_lists.h"

#include <cstdint>
#include <vector>

#include "palmtop/counted_line.h"
#include "palmtop/group_index.h"
#include "palmtop/message_index.h"
#include "palmtop/subject_index.h"

namespace merpsion {

namespace {

// The fixed columns every group line and subject record starts with:
// "0000000 000 *@@@ " (seven digits, three digits, the mark, a count).
constexpr std::size_t kFixedColumns = 17;
// Every subject record's text: the fixed columns and the 60-character key.
constexpr std::size_t kSubjectText = kFixedColumns + palmtop::kThreadKeyWidth;
// Subject records all have this one length, 17 + 60 characters of text plus what a counted line
// adds, so the place of a subject follows from its number alone.
constexpr std::size_t kSubjectRecord = kSubjectText + palmtop::kCountedLineOverhead;

// The same columns serve two lists. In a group line, offset and count refer to subjects and shown
// is the number of messages. In a subject record, offset and count refer to messages and shown
// must repeat count.
struct Fixed {
  std::uint64_t offset = 0;  // columns 1-7
  std::uint64_t count = 0;   // columns 9-11
  std::uint64_t shown = 0;   // columns 14-16
};

// Reads exactly width digits, so "0000168" gives 168. The caller must make sure that the columns
// exist, since the text's length is not checked here. On false, value may hold the digits read so
// far.
bool digitsAt(std::string_view text, std::size_t from, std::size_t width, std::uint64_t& value) {
  value = 0;
  for (std::size_t i = from; i < from + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  return true;
}

// The fixed columns of a group line or subject record; false when they are
// not as the export writes them.
bool readFixed(std::string_view text, Fixed& out) {
  // The length is tested first, because the column tests after it and both digitsAt calls index
  // the text directly.
  if (text.size() < kFixedColumns || text[7] != ' ' || text[11] != ' ' || text[16] != ' ')
    return false;
  if (!digitsAt(text, 0, 7, out.offset) || !digitsAt(text, 8, 3, out.count)) return false;
  // The number is right-aligned in three columns: "  4" gives 4. Three spaces are refused, and so
  // is a space after a digit, as in "1 2". The mark in text[12] is not checked.
  std::string_view shown = text.substr(13, 3);
  while (!shown.empty() && shown.front() == ' ') shown.remove_prefix(1);
  return !shown.empty() && digitsAt(shown, 0, shown.size(), out.shown);
}

// Names a place for the damage report: number counts from 1, byte from 0.
std::string at(std::size_t number, std::size_t byte) {
  return std::to_string(number) + " (at byte " + std::to_string(byte) + ")";
}

bool blank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

}  // namespace

// Walks from groups to their subjects to those subjects' messages, keeping a running position in
// each list and comparing it with the offsets the lists state. The first disagreement is returned,
// so later damage goes unreported. Three empty lists agree with each other and give nullopt.
std::optional<ListDamage> checkReturnedLists(std::string_view groupIndex,
                                             std::string_view subjectIndex,
                                             std::string_view messageIndex) {
  const std::string groupList(palmtop::kGroupIndexName);
  const std::string subjectList(palmtop::kSubjectIndexName);
  const std::string messageList(palmtop::kMessageIndexName);

  // The group index: whole lines, each ended by CR LF, their subject offsets
  // running on from one group to the next.
  std::vector<Fixed> groups;
  std::uint64_t subjects = 0;
  for (std::size_t pos = 0; pos < groupIndex.size();) {
    const std::size_t end = groupIndex.find("\r\n", pos);
    if (end == std::string_view::npos)
      return ListDamage{groupList, "its line " + at(groups.size() + 1, pos) + " is cut short"};
    // When a CR is damaged, the search for CR LF runs on to a later line end. The line then takes
    // in two group lines with a lone LF between them, which is why a stray CR or LF inside it is
    // refused.
    const std::string_view line = groupIndex.substr(pos, end - pos);
    Fixed g;
    if (line.find_first_of("\r\n") != std::string_view::npos || !readFixed(line, g))
      return ListDamage{groupList, "its line " + at(groups.size() + 1, pos) + " is not whole"};
    if (groups.size() == palmtop::kMaxGroups)
      return ListDamage{groupList,
                        "it holds more than " + std::to_string(palmtop::kMaxGroups) + " groups"};
    // The subjects of all earlier groups come first: after a group with 3 subjects, the next must
    // state 3 times the record length.
    if (g.offset != subjects * kSubjectRecord)
      return ListDamage{groupList, "its line " + at(groups.size() + 1, pos) +
                                       " points at subject byte " + std::to_string(g.offset) +
                                       " where its subjects start at byte " +
                                       std::to_string(subjects * kSubjectRecord)};
    subjects += g.count;
    groups.push_back(g);
    pos = end + 2;
  }
  // Its message counts agree with the subject index below.
  if (subjectIndex.size() != subjects * kSubjectRecord)
    return ListDamage{subjectList, "it holds " + std::to_string(subjectIndex.size()) +
                                       " bytes where the group index lists " +
                                       std::to_string(subjects) + " subjects of " +
                                       std::to_string(kSubjectRecord) + " bytes"};

  // Each subject's records follow each other in the message index, every one
  // a whole counted line of its own group.
  std::size_t subjectAt = 0;
  std::size_t subjectNumber = 0;
  std::size_t messageAt = 0;
  std::size_t messageNumber = 0;
  for (std::size_t k = 0; k < groups.size(); ++k) {
    std::uint64_t messages = 0;
    for (std::uint64_t s = 0; s < groups[k].count; ++s) {
      ++subjectNumber;
      std::size_t length = 0;
      Fixed subject;
      // The order matters: length is filled in by checkCountedLine, and the text is taken out only
      // once it is known to have the exact length of a subject.
      if (palmtop::checkCountedLine(subjectIndex, subjectAt, length) !=
              palmtop::CountedLineCheck::Whole ||
          length != kSubjectText ||
          !readFixed(subjectIndex.substr(subjectAt + palmtop::kCountedLinePrefix, length),
                     subject) ||
          subject.shown != subject.count)
        return ListDamage{subjectList,
                          "its record " + at(subjectNumber, subjectAt) + " is not whole"};
      if (subject.offset != messageAt)
        return ListDamage{
            subjectList, "its record " + at(subjectNumber, subjectAt) + " points at message byte " +
                             std::to_string(subject.offset) + " where its messages start at byte " +
                             std::to_string(messageAt)};
      subjectAt += kSubjectRecord;
      for (std::uint64_t m = 0; m < subject.count; ++m) {
        ++messageNumber;
        // Kept because messageAt moves on to the next record before the later checks report where
        // this one began.
        const std::size_t recordAt = messageAt;
        // Message records vary in length, so their total cannot be checked beforehand. A list that
        // ends early is found here, when the next expected record is missing or cut.
        if (palmtop::checkCountedLine(messageIndex, messageAt, length) !=
            palmtop::CountedLineCheck::Whole)
          return ListDamage{messageList,
                            "its record " + at(messageNumber, recordAt) +
                                (messageAt >= messageIndex.size() ? " is missing"
                                                                  : " is cut short or not whole")};
        const std::string_view text =
            messageIndex.substr(messageAt + palmtop::kCountedLinePrefix, length);
        // Moves on before the blank test, so that blank records still count towards the offsets of
        // the subjects after them.
        messageAt += length + palmtop::kCountedLineOverhead;
        // A blank record stands for no message and has neither an ID nor a group number to check.
        if (blank(text)) continue;
        // Reading this record by itself ties the result to it: any number of messages other than
        // one means that its ID field is not whole.
        const palmtop::MessageIndex one = palmtop::readMessageIndex(
            messageIndex.substr(recordAt, length + palmtop::kCountedLineOverhead));
        if (one.messages.size() != 1)
          return ListDamage{messageList,
                            "its record " + at(messageNumber, recordAt) + " holds no message ID"};
        // The records number the group lines from 1, while k counts from 0.
        if (static_cast<std::size_t>(one.messages.front().groupNumber) != k + 1)
          return ListDamage{messageList,
                            "its record " + at(messageNumber, recordAt) + " names group " +
                                std::to_string(one.messages.front().groupNumber) +
                                " where the group index has it in group " + std::to_string(k + 1)};
      }
      messages += subject.count;
    }
    // The group's message count can be compared only now, after all its subjects are added up. A
    // line that says 3 where the subjects add up to 4 is reported for the group index.
    if (messages != groups[k].shown)
      return ListDamage{groupList, "its line " + std::to_string(k + 1) + " counts " +
                                       std::to_string(groups[k].shown) +
                                       " messages where the subject index has " +
                                       std::to_string(messages)};
  }
  // Bytes left after the last listed record, such as one whole record too many, are damage as
  // well.
  if (messageAt != messageIndex.size())
    return ListDamage{messageList, "it holds " + std::to_string(messageIndex.size()) +
                                       " bytes where the subject index lists records up to byte " +
                                       std::to_string(messageAt)};
  return std::nullopt;
}

}  // namespace merpsion
