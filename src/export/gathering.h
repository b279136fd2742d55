// SPDX-License-Identifier: GPL-3.0-or-later
// The gathering pass of an export run. It reads the chosen tables' records
// once and decides from their index fields what the palmtop's lists can
// take: a group takes at most 999 messages, its subjects in order of first
// appearance and each subject's messages in table order, so a group never
// holds more than 999 candidates however many of its records are unread; the
// rest are only counted for the "not transferred" lines. The fields a
// candidate's text is made of are kept as its record is read, into memory up
// to a budget and into a spool file beyond it, and its text is made from them
// only when the walk writes it (export_files.h): a candidate that a later
// one pushes out of its group's 999 costs a copy of its fields, never the
// making of its text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/ui.h"
#include "export/export_file.h"
#include "export/message_text.h"
#include "export/table_readers.h"
#include "store/store.h"

namespace merpsion {

// One chosen table and the name the user knows it by.
struct ChosenTable {
  std::string table;  // "Mail" or store::tableNameFromGroup(group)
  std::string group;  // "Mail" or the dotted group name
};

struct GatherOptions {
  std::string storeDir;  // the merrowdir setting: long-message files lie below it
  int screenWidth = 80;
  bool unreadNewsOnly = true;
  bool transferMail = true;
  // Threads that read the tables ahead and make the texts ahead of the walk
  // (text_makers.h); with 0 the calling thread does it all. The files are
  // the same either way.
  int threads = TableReaders::defaultWorkers();
};

// One message the lists can take, as its index fields give it.
struct PlannedMessage {
  std::uint32_t table = 0;  // index into the chosen tables
  std::int64_t recordId = 0;
  std::string summary;  // news: the friendly name; mail: the subject without trailing spaces
  std::string messageId;
  int readFlag = 0;
  // The text as the message file takes it, when the gathering pass made it
  // (made), or the fields it is made of (kept, see keepMessageFields): in
  // text, or textBytes bytes at spoolAt of the spool file.
  bool made = false;
  bool kept = false;
  std::string text;
  std::uint64_t spoolAt = 0;
  std::uint64_t textBytes = 0;
  std::uint32_t lineCount = 0;
};

struct PlannedSubject {
  // The key of the subject's first message: the normalised subject (news)
  // or the friendly name (mail), cut to 60 characters, trailing spaces gone.
  std::string key;
  std::vector<std::uint32_t> messages;  // slots of the group's pool, in table order
};

struct PlannedGroup {
  std::string name;  // "Mail" or the table's group, as the lists write it
  std::vector<PlannedSubject> subjects;
  // The messages the subjects hold; a slot a message left is used again, so
  // the pool never passes 1000.
  std::vector<PlannedMessage> pool;
  std::vector<std::uint32_t> freeSlots;
  std::uint64_t gathered = 0;  // every record gathered into the group, taken or not
  std::uint32_t held = 0;      // messages in subjects, at most 999
  // Internal to ExportPlan::add.
  std::unordered_map<std::string, std::uint32_t> keys;  // folded key to subject
  std::size_t tail = 0;                                 // the last subject holding messages
  bool countOnly = false;                               // past the 999 groups
  bool passed = false;                                  // more than 999 came
  bool inMemory = false;  // holds texts or fields in memory since the last spill

  const PlannedMessage& message(std::uint32_t slot) const { return pool[slot]; }
};

// One record's index fields, as a store hands them.
struct IndexRecord {
  std::string_view group;  // "Mail" for the mail table, else the table's own group
  std::string_view subject, messageId, friendlyName;
  int read = 0;
};

class TextSpool;

class ExportPlan {
 public:
  // Adds one gathered record: its group (new ones in order of first
  // appearance), its subject by key compared without regard to letter case
  // (in order of first appearance within the group), and the message when the
  // group's 999 can still take it. Records of the group "Mail" are keyed by
  // the sender's friendly name and summarised by the subject; others the
  // other way round. Returns the message while its group holds it, for its
  // fields to be kept now (valid until the next add); else nullptr.
  PlannedMessage* add(std::uint32_t table, std::int64_t recordId, const IndexRecord& record);

  const std::vector<PlannedGroup>& groups() const { return groups_; }
  std::uint64_t gathered() const { return gathered_; }
  std::uint64_t held() const { return held_; }
  // Bytes of the texts held in memory.
  std::uint64_t textBytes() const { return textBytes_; }
  // Counts n bytes held in memory for the message the last add returned.
  void addTextBytes(std::uint64_t n);
  // Moves every text and fields held in memory into spool. Called between
  // tables, it writes a table's candidates once its records have settled
  // which of them its groups keep: one pushed out before never reaches
  // the spool.
  void spill(TextSpool& spool);

 private:
  std::vector<PlannedGroup> groups_;
  std::unordered_map<std::string, std::uint32_t> index_;
  std::uint32_t groupsWithMessages_ = 0;
  std::uint32_t lastGroup_ = 0;                // of the last add
  std::string scratch_;                        // a group name or folded key being looked up
  std::string written_;                        // a group name or key as the lists write it
  std::vector<std::uint32_t> inMemoryGroups_;  // with inMemory set
  std::uint64_t gathered_ = 0;
  std::uint64_t held_ = 0;
  std::uint64_t textBytes_ = 0;
};

// The texts made in the gathering pass that did not fit the memory budget,
// one after the other in a temporary file, removed when the spool goes.
class TextSpool {
 public:
  explicit TextSpool(std::string path) : path_(std::move(path)) {}
  // The file's path; nothing is there until the first append.
  const std::string& path() const { return path_; }
  ~TextSpool();
  TextSpool(const TextSpool&) = delete;
  TextSpool& operator=(const TextSpool&) = delete;

  // Appends text; where it starts.
  std::uint64_t append(std::string_view text);
  // Ends the writing; throws ExportError when a write failed.
  void finish();
  // Reads bytes bytes at offset into out; throws ExportError when it cannot.
  void read(std::uint64_t offset, std::uint64_t bytes, std::string& out);
  // The same bytes, a view of the preloaded range when it holds them, else
  // read into scratch; valid until the next read, view or preload.
  std::string_view view(std::uint64_t offset, std::uint64_t bytes, std::string& scratch);
  // The texts between from and to are about to be read in some order: when
  // they fit in kSpoolWindow they are read now in one piece, and read()
  // takes them from memory.
  void preload(std::uint64_t from, std::uint64_t to);
  // The spooled texts of a group's messages, preloaded.
  void preloadGroup(const PlannedGroup& group);
  // Where makeMessageText makes each text before it goes to memory or
  // here: one buffer for them all, grown once to the longest text.
  StringSink& textBuffer() { return buffer_; }

 private:
  void readFile(std::uint64_t offset, char* out, std::size_t bytes);

  std::string path_;
  std::unique_ptr<OutputFile> out_;
  std::unique_ptr<InputFile> in_;
  bool created_ = false;
  StringSink buffer_;
  std::string window_;  // its first windowBytes_ are the file's bytes from windowAt_
  std::uint64_t windowAt_ = 0;
  std::uint64_t windowBytes_ = 0;
};

// The most bytes of spooled texts that TextSpool::preload holds.
inline constexpr std::uint64_t kSpoolWindow = 4u << 20;

// The thread key cut to 60 characters with its trailing spaces removed.
std::string cutKey(std::string_view key);

// Makes the text of a message whose record is being read: into memory while
// the plan's budget (kTextsInMemory) lasts, else into spool.
void makeMessageText(PlannedMessage& m, const MessageFields& fields, const GatherOptions& options,
                     ExportPlan& plan, TextSpool& spool);

// Keeps the fields of a message whose record is being read (all but its
// Message-ID and group, which the plan holds): into memory while the plan's
// budget (kTextsInMemory) lasts, else into spool.
void keepMessageFields(PlannedMessage& m, const MessageFields& fields, ExportPlan& plan,
                       TextSpool& spool);

// The fields of m kept by keepMessageFields, read back from their bytes
// (views into them), with m's Message-ID and the group.
MessageFields keptMessageFields(std::string_view bytes, const PlannedMessage& m,
                                std::string_view group);

// The most bytes of texts and fields the gathering pass holds in memory.
inline constexpr std::uint64_t kTextsInMemory = 2u << 20;

// Reads every chosen table's records (unread ones only where the options say
// so: Read false or null) into a plan, with the fields of the candidates (in
// memory, then into spool). A table the store does not hold is
// skipped with one progress line. Throws StoreError or ExportError when the
// run cannot go on. With options.threads above 0, an SQLite store's tables
// are read ahead on that many threads (table_readers.h); the plan is the same.
ExportPlan gatherMessages(const store::Database& db, const std::vector<ChosenTable>& chosen,
                          const GatherOptions& options, TextSpool& spool, Ui& ui);

}  // namespace merpsion
