// SPDX-License-Identifier: GPL-3.0-or-later
// The gathering pass of an export run. A group's records (those of the
// chosen table it is the group of) are read once: the plan decides from each
// record's index fields what the palmtop's lists can take (a group takes at
// most 999 messages, its subjects in order of first appearance and each
// subject's messages in table order, so a group never holds more than 999
// candidates however many of its records are unread; the rest are only
// counted for the "not transferred" lines), and only the records it takes
// have their text fields read, and kept. A candidate that a later one
// pushes out costs the copy of its fields, never more. The walk
// (export_walk.h) makes each text from the kept fields straight into the
// message file, on the thread that writes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/ui.h"
#include "export/message_text.h"
#include "platform/result.h"
#include "store/store.h"

namespace merpsion {

// One chosen table and the name the user knows it by.
struct ChosenTable {
  std::string table;  // "Mail" or store::tableNameFromGroup(group)
  std::string group;  // "Mail" or the dotted group name
};

// How many threads an export gathers with besides its own on the
// processors this process may use: none on one, one on two, else two.
int defaultExportThreads();

inline constexpr std::uint64_t kGroupTextBytes = 4u << 20;

struct GatherOptions {
  std::string storeDir;  // the merrowdir setting: long-message files lie below it
  int screenWidth = 80;
  bool unreadNewsOnly = true;
  bool transferMail = true;
  // Threads that gather the groups ahead of the walk, each on a connection
  // of its own; with 0 the calling thread does it all. The files are the
  // same either way.
  int threads = defaultExportThreads();
  // The most bytes of kept fields a group holds in memory; the texts of the
  // candidates past them are read from the store again when written.
  std::uint64_t groupTextBytes = kGroupTextBytes;
};

// One message the lists can take, as its index fields give it.
struct PlannedMessage {
  std::uint32_t table = 0;  // index into the chosen tables
  std::int64_t recordId = 0;
  std::string summary;  // news: the friendly name; mail: the subject without trailing spaces
  std::string messageId;
  int readFlag = 0;
  // The record's text fields as its record was read (appendKept), for the
  // walk to make its text from; empty when they passed the group's budget.
  std::string kept;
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

  const PlannedMessage& message(std::uint32_t slot) const { return pool[slot]; }
};

// One record's index fields, as a store hands them.
struct IndexRecord {
  std::string_view group;  // "Mail" for the mail table, else the table's own group
  std::string_view subject, messageId, friendlyName;
  int read = 0;
};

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
  // Bytes of the kept fields held in memory.
  std::uint64_t textBytes() const { return textBytes_; }
  // Counts n bytes of fields kept for the message the last add returned.
  void addTextBytes(std::uint64_t n) { textBytes_ += n; }
  // Empties the plan for the records of another group. The buffers of its
  // messages, subjects and groups are kept for the ones to come, so that a
  // plan used group after group allocates nothing per record once they have
  // grown (a kept-fields buffer of a long text is freed, so that what stays
  // is small).
  void clear();

 private:
  std::vector<PlannedGroup> groups_;
  // Emptied messages, subjects and groups that keep their buffers.
  std::vector<PlannedMessage> spareMessages_;
  std::vector<PlannedSubject> spareSubjects_;
  std::vector<PlannedGroup> spareGroups_;
  std::unordered_map<std::string, std::uint32_t> index_;
  std::uint32_t groupsWithMessages_ = 0;
  std::uint32_t lastGroup_ = 0;  // of the last add
  std::string scratch_;          // a group name or folded key being looked up
  std::uint64_t gathered_ = 0;
  std::uint64_t held_ = 0;
  std::uint64_t textBytes_ = 0;
};

// The chosen tables of one group: a news table's records go to its own
// group, the table "Mail" to "Mail"; a group chosen twice reads its table
// twice. Groups in order of their first table.
struct GroupJob {
  std::string group;
  std::vector<std::uint32_t> tables;  // into the chosen tables, in order
};
std::vector<GroupJob> groupJobs(const std::vector<ChosenTable>& chosen);

// One group gathered: its plan (no group when none of its records was
// gathered), with the fields of its candidates kept up to the options'
// budget, and the progress lines of its tables missing from the store.
struct GatheredGroup {
  ExportPlan plan;
  std::vector<std::string> notes;
};

// Reads the job's tables (unread records only where the options say so:
// Read false or null) into out, emptied first (ExportPlan::clear, so that a
// group gathered into the one written before uses its buffers again),
// keeping the text fields of the candidates as their records are read, for
// the walk to make their texts from as it writes them. A table the store
// does not hold is skipped with a note. A failure (a table that cannot be
// read) is the store's sentence, and the run cannot go on. ui, when given,
// is yielded to for every record.
[[nodiscard]] platform::Status gatherGroupInto(GatheredGroup& out, const store::Database& db,
                                               const std::vector<ChosenTable>& chosen,
                                               const GroupJob& job, const GatherOptions& options,
                                               Ui* ui);

// Keeps a candidate's text fields (m the message the last add returned),
// unless the plan's kept bytes would pass the options' budget with them.
void keepFields(PlannedMessage& m, const TextFields& fields, const GatherOptions& options,
                ExportPlan& plan);

}  // namespace merpsion
