// SPDX-License-Identifier: GPL-3.0-or-later
// The palmtop simulator: does to a directory playing the palmtop's \merpsion
// what the palmtop's reader does there. It changes unread marks in the
// returned lists in place (single characters, every byte length unchanged)
// and writes reply files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace merpsion::palmsim {

// Which messages and groups the reader marks.
struct MarkChoice {
  bool all = false;                     // every message
  int every = 0;                        // every Nth message record (1-based count), 0: none
  std::vector<std::string> messageIds;  // messages with these IDs
  std::vector<int> groupsAllRead;       // group numbers (lines of the group index) marked "D"
  int percent = 0;                      // besides: each record with this chance...
  std::uint64_t seed = 1;               // ...drawn from this seed
};

struct MarkResult {
  int messagesMarked = 0;  // records whose "*" became " "
  int groupsMarked = 0;    // group lines that got "D"
  std::string error;       // "" or a sentence naming the file and the fault
};

// Marks in dir's message index (subjects.lst) and group index (grouplst.lst).
MarkResult markRead(const std::string& dir, const MarkChoice& choice);

// Same on the texts of the two lists (for tests); texts are changed in place.
MarkResult markReadText(std::string& messageIndex, std::string& groupIndex,
                        const MarkChoice& choice);

struct ReplyChoice {
  int count = 1;
  std::uint64_t seed = 1;
  std::string to;         // "To: " line for every reply when set
  std::string newsgroup;  // "Newsgroups: " line for every reply when set
};

// The text of one reply: destination line, subject line, a line the loader
// discards, the body; CR LF line ends. Same seed and index, same text.
std::string replyText(const ReplyChoice& choice, int index, const std::vector<std::string>& groups);

// Writes choice.count reply files repNNNN.rep in dir, each under the first free
// number; returns their names, or sets error.
std::vector<std::string> writeReplies(const std::string& dir, const ReplyChoice& choice,
                                      std::string& error);

}  // namespace merpsion::palmsim
