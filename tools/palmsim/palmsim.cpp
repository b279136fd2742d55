// SPDX-License-Identifier: GPL-3.0-or-later
#include "palmsim/palmsim.h"

#include <algorithm>
#include <set>

#include "common/seeded_random.h"
#include "palmtop/counted_line.h"
#include "palmtop/fields.h"
#include "palmtop/group_index.h"
#include "palmtop/message_index.h"
#include "palmtop/newsgroup_list.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace merpsion::palmsim {

namespace {

using tools::SeededRandom;

// The name in dir that equals name without regard to case, else name.
std::string findName(const std::string& dir, const std::string& name) {
  // A directory that cannot be read has no other spelling; its read fails.
  for (const auto& n : platform::listFiles(dir, "*", false).value_or({}))
    if (platform::equalsFolded(n, name)) return n;
  // With no match the given spelling stands, so a later read fails under that name and markRead's
  // error can show it.
  return name;
}

const char* kWords[] = {"psion", "reply", "thanks", "meeting", "tomorrow", "news",   "agreed",
                        "link",  "train", "later",  "good",    "idea",     "merrow", "list",
                        "read",  "the",   "a",      "on",      "with",     "for"};

// Each word costs one draw, so n decides which draws the caller gets next. Zero or less gives an
// empty string.
std::string words(SeededRandom& draw, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += kWords[draw.index(std::size(kWords))];
  }
  return out;
}

}  // namespace

// The message records are walked by their stated lengths, then the group lines by their line ends.
// An error can come after marks were set, so with a non-empty error the two texts may be partly
// changed and the caller must drop them, as markRead does.
MarkResult markReadText(std::string& messageIndex, std::string& groupIndex,
                        const MarkChoice& choice) {
  MarkResult result;
  SeededRandom draw(choice.seed);
  std::size_t at = 0;
  int record = 0;
  while (at < messageIndex.size()) {
    std::size_t length = 0;
    switch (palmtop::checkCountedLine(messageIndex, at, length)) {
      case palmtop::CountedLineCheck::NotALine:
        result.error = "subjects.lst has no counted line at byte " + std::to_string(at) + ".";
        return result;
      case palmtop::CountedLineCheck::Cut:
        result.error = "subjects.lst has a cut counted line at byte " + std::to_string(at) + ".";
        return result;
      case palmtop::CountedLineCheck::NoLineEnd:  // the two bytes after the text are not looked at
      case palmtop::CountedLineCheck::Whole:
        break;
    }
    const std::size_t textAt = at + palmtop::kCountedLinePrefix;
    const std::string_view text(messageIndex.data() + textAt, length);
    ++record;
    // The test on every keeps the modulo from dividing by zero. With every = 2, records 2, 4 and 6
    // are chosen.
    bool mark = choice.all || (choice.every > 0 && record % choice.every == 0);
    // When percent is set, each record takes a draw even if it is already chosen, so the other
    // choices do not shift the random sequence. With percent = 30, the draws 0 to 29 out of 0 to
    // 99 choose the record.
    if (choice.percent > 0 && static_cast<int>(draw.index(100)) < choice.percent) mark = true;
    if (const auto id = palmtop::findIdField(text)) {
      if (std::find(choice.messageIds.begin(), choice.messageIds.end(), id->messageId) !=
          choice.messageIds.end())
        mark = true;
    }
    // The length test keeps the access inside this record's text. A record without the unread mark
    // there is neither changed nor counted.
    if (mark && length > palmtop::kMarkAt &&
        messageIndex[textAt + palmtop::kMarkAt] == palmtop::kUnreadMark) {
      messageIndex[textAt + palmtop::kMarkAt] = palmtop::kReadMark;
      ++result.messagesMarked;
    }
    // The offset still points at the record's first byte, so the overhead has to cover the prefix
    // as well as the line end.
    at += length + palmtop::kCountedLineOverhead;
  }

  // The group lines are changed in place; a CR before a line's LF counts in
  // its length.
  int line = 0;
  // The reader walks the same string that the loop changes. One character replaces another, so the
  // size and the offsets stay valid.
  platform::LineReader lines(groupIndex);
  while (lines.more()) {
    const std::size_t start = lines.position();
    const std::size_t size = lines.nextRaw().size();
    ++line;
    if (std::find(choice.groupsAllRead.begin(), choice.groupsAllRead.end(), line) !=
            choice.groupsAllRead.end() &&
        size > palmtop::kMarkAt && groupIndex[start + palmtop::kMarkAt] != palmtop::kAllReadMark) {
      groupIndex[start + palmtop::kMarkAt] = palmtop::kAllReadMark;
      ++result.groupsMarked;
    }
  }
  // The number of lines is known only after the walk, so the range is checked here, when the marks
  // for valid numbers are already set in the text.
  for (const int g : choice.groupsAllRead)
    if (g < 1 || g > line) {
      result.error = "grouplst.lst has no group " + std::to_string(g) + ".";
      return result;
    }
  return result;
}

// Both lists are read before either is changed, and both are checked in memory before either is
// written, so a missing or malformed list leaves the two files as they were.
MarkResult markRead(const std::string& dir, const MarkChoice& choice) {
  MarkResult result;
  const std::string messagePath =
      platform::joinPath(dir, findName(dir, std::string(palmtop::kMessageIndexName)));
  const std::string groupPath =
      platform::joinPath(dir, findName(dir, std::string(palmtop::kGroupIndexName)));
  auto messages = platform::readFile(messagePath);
  auto groups = platform::readFile(groupPath);
  // If neither list could be read, the message index is the one reported.
  if (!messages || !groups) {
    result.error = "The list " + (messages ? groupPath : messagePath) +
                   " could not be read: " + (messages ? groups : messages).reason() + ".";
    return result;
  }
  const std::size_t messageSize = messages->size(), groupSize = groups->size();
  result = markReadText(*messages, *groups, choice);
  if (!result.error.empty()) return result;
  if (messages->size() != messageSize || groups->size() != groupSize) {
    result.error = "A list changed its length; nothing was written.";
    return result;
  }
  // A list without new marks is not rewritten. The message index goes first, and if its write
  // fails the group index is left alone.
  if (result.messagesMarked > 0)
    if (auto written = platform::writeFile(messagePath, *messages); !written)
      result.error = written.reason();
  if (result.groupsMarked > 0 && result.error.empty())
    if (auto written = platform::writeFile(groupPath, *groups); !written)
      result.error = written.reason();
  return result;
}

// Each reply has its own generator, so its text does not depend on the replies before it or on its
// file number. Seed 7 and index 1 start from 7 * 1000003 + 1 = 7000022.
std::string replyText(const ReplyChoice& choice, int index,
                      const std::vector<std::string>& groups) {
  SeededRandom draw(choice.seed * 1000003u + static_cast<std::uint64_t>(index));
  static const char* kAddresses[] = {"anna@example.org", "bob@example.net", "carol@merrow.example",
                                     "dave@example.com"};
  std::string text;
  // A set address wins over a set newsgroup, and neither takes a draw. Without them a draw of 0
  // out of two picks a known group; with no groups that draw is skipped and an address is used.
  if (!choice.to.empty()) {
    text = "To: " + choice.to;
  } else if (!choice.newsgroup.empty()) {
    text = "Newsgroups: " + choice.newsgroup;
  } else if (!groups.empty() && draw.index(2) == 0) {
    text = "Newsgroups: " + groups[draw.index(groups.size())];
  } else {
    text = std::string("To: ") + kAddresses[draw.index(std::size(kAddresses))];
  }
  text += "\r\n";
  // The word count is drawn before the words: 2 to 5 for the subject, and below 3 to 10 for each
  // of the 1 to 5 body lines.
  text += "Subject: Re: " + words(draw, 2 + static_cast<int>(draw.index(4))) + "\r\n";
  text += "\r\n";  // the line the loader discards
  const int lines = 1 + static_cast<int>(draw.index(5));
  for (int i = 0; i < lines; ++i) text += words(draw, 3 + static_cast<int>(draw.index(8))) + "\r\n";
  return text;
}

std::vector<std::string> writeReplies(const std::string& dir, const ReplyChoice& choice,
                                      std::string& error) {
  // The newsgroups the palmtop knows, from the newsgroup list after "Mail".
  std::vector<std::string> groups;
  // Without a readable list the groups stay empty, and replyText falls back to the addresses.
  if (auto list = platform::readFile(
          platform::joinPath(dir, findName(dir, std::string(palmtop::kNewsgroupListName)))))
    groups = palmtop::readNewsgroupList(*list);
  // The names the directory holds, listed once (letters folded, as the
  // palmtop compares them); each reply written joins them.
  std::set<std::string> taken;
  // A directory that cannot be read takes no reply: its writes fail.
  for (const auto& n : platform::listFiles(dir, "*", false).value_or({}))
    taken.insert(platform::foldCase(n));
  std::vector<std::string> written;
  int number = 1;
  for (int i = 0; i < choice.count; ++i) {
    std::string name;
    // The search goes on from the last number used instead of restarting at 1. The number is
    // padded to four digits but may grow longer: 10000 gives rep10000.rep.
    for (;; ++number) {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "rep%04d.rep", number);
      name = buffer;
      if (!taken.count(platform::foldCase(name))) break;
    }
    ++number;
    taken.insert(platform::foldCase(name));
    error =
        platform::writeFile(platform::joinPath(dir, name), replyText(choice, i, groups)).reason();
    // Replies written before the failure stay in the directory, and their names are still
    // returned.
    if (!error.empty()) return written;
    written.push_back(name);
  }
  return written;
}

}  // namespace merpsion::palmsim
