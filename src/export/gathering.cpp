// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/gathering.h"

#include <algorithm>
#include <array>
#include <limits>
#include <system_error>

#include "platform/process.h"

#include "palmtop/counted_line.h"
#include "palmtop/fields.h"
#include "palmtop/group_index.h"
#include "palmtop/message_index.h"
#include "palmtop/subject_index.h"
#include "platform/files.h"
#include "platform/text.h"

namespace merpsion {

namespace {

using palmtop::kMaxCountedLine;
using palmtop::kMaxMessagesPerGroup;
using palmtop::kMessageRecordFixed;

// A pushed-out message keeps a buffer up to this size for the next.
constexpr std::size_t kLongestKeptBuffer = 64u << 10;

// Frees the string's memory: assigning an empty string would keep it (the
// short one is copied into the buffer the string has).
void release(std::string& s) {
  std::string().swap(s);
}

std::string_view trailingSpacesCut(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

std::string_view keyOf(std::string_view key) {
  return trailingSpacesCut(key.substr(0, std::min(key.size(), palmtop::kThreadKeyWidth)));
}

// Each byte of a key as subjects are told apart by it: a control byte as a
// space (as the subject index writes it), a letter folded to lower case.
// One look-up a byte.
constexpr std::array<char, 256> kKeyBytes = [] {
  std::array<char, 256> bytes{};
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<char>(b);
    bytes[static_cast<std::size_t>(b)] = palmtop::isControlByte(c) ? ' ' : platform::foldCase(c);
  }
  return bytes;
}();

}  // namespace

PlannedMessage* ExportPlan::add(std::uint32_t table, std::int64_t recordId,
                                const IndexRecord& record) {
  ++gathered_;
  // A table's records mostly name the group of the record before. Groups
  // are told apart by their names as the lists write them (a control byte as
  // a space), so two names never show as one.
  if (groups_.empty() || groups_[lastGroup_].name != record.group) {
    scratch_.assign(record.group);
    for (char& c : scratch_)
      if (palmtop::isControlByte(c)) c = ' ';
    const auto [found, added] =
        index_.try_emplace(scratch_, static_cast<std::uint32_t>(groups_.size()));
    if (added) {
      if (spareGroups_.empty()) {
        groups_.emplace_back();
      } else {
        groups_.push_back(std::move(spareGroups_.back()));
        spareGroups_.pop_back();
      }
      groups_.back().name = scratch_;
      // A group that first appears after 999 groups with messages comes after
      // them in the lists, which are full by then.
      groups_.back().countOnly = groupsWithMessages_ >= palmtop::kMaxGroups;
    }
    lastGroup_ = found->second;
  }
  PlannedGroup& g = groups_[lastGroup_];
  ++g.gathered;
  if (g.countOnly) return nullptr;

  const bool mail = record.group == store::kMail;
  const std::string_view subject = subjectWithoutReply(record.subject);
  // Subjects are told apart by their keys as the subject index writes them
  // (a control byte as a space), without regard to letter case.
  // The folded key is made in one pass; the key as written only for a new
  // subject (folding makes no space and takes none away).
  const std::string_view raw = keyOf(mail ? record.friendlyName : subject);
  scratch_.resize(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i)
    scratch_[i] = kKeyBytes[static_cast<unsigned char>(raw[i])];
  scratch_.resize(trailingSpacesCut(scratch_).size());
  auto s = g.keys.find(scratch_);
  if (s == g.keys.end()) {
    // A subject that first appears once the group holds 999 comes after
    // all of them in the walk: none of its messages can be taken.
    if (g.held >= kMaxMessagesPerGroup) {
      g.passed = true;
      return nullptr;
    }
    s = g.keys.emplace(scratch_, static_cast<std::uint32_t>(g.subjects.size())).first;
    if (spareSubjects_.empty()) {
      g.subjects.emplace_back();
    } else {
      g.subjects.push_back(std::move(spareSubjects_.back()));
      spareSubjects_.pop_back();
    }
    std::string& key = g.subjects.back().key;
    key.assign(raw.substr(0, scratch_.size()));
    for (char& c : key)
      if (palmtop::isControlByte(c)) c = ' ';
  }
  // A message whose ID alone passes a counted line cannot have a record.
  if (kMessageRecordFixed + record.messageId.size() > kMaxCountedLine) return nullptr;
  // In a group that holds 999, a message of the walk's last subject (tail
  // is never below it) would be the one pushed out again at once.
  if (g.held >= kMaxMessagesPerGroup && s->second >= g.tail) {
    g.passed = true;
    return nullptr;
  }
  std::string_view summary = mail ? trailingSpacesCut(subject) : record.friendlyName;
  if (kMessageRecordFixed + record.messageId.size() + summary.size() > kMaxCountedLine)
    summary = summary.substr(0, kMaxCountedLine - kMessageRecordFixed - record.messageId.size());
  std::uint32_t slot;
  if (g.freeSlots.empty()) {
    slot = static_cast<std::uint32_t>(g.pool.size());
    if (spareMessages_.empty()) {
      g.pool.emplace_back();
    } else {
      g.pool.push_back(std::move(spareMessages_.back()));
      spareMessages_.pop_back();
    }
    g.pool.back().kept.clear();
  } else {
    // A slot used again keeps its strings' buffers for the message it takes.
    slot = g.freeSlots.back();
    g.freeSlots.pop_back();
    PlannedMessage& reused = g.pool[slot];
    reused.kept.clear();
  }
  g.subjects[s->second].messages.push_back(slot);
  PlannedMessage& m = g.pool[slot];
  m.table = table;
  m.recordId = recordId;
  m.summary.assign(summary);
  m.messageId.assign(record.messageId);
  m.readFlag = record.read;
  if (g.held == 0) ++groupsWithMessages_;
  ++g.held;
  ++held_;
  g.tail = std::max<std::size_t>(g.tail, s->second);
  if (g.held > kMaxMessagesPerGroup) {
    // The walk's last message no longer fits in the group's 999.
    g.passed = true;
    while (g.subjects[g.tail].messages.empty()) --g.tail;
    auto& last = g.subjects[g.tail].messages;
    PlannedMessage& gone = g.pool[last.back()];
    textBytes_ -= gone.kept.size();
    gone.kept.clear();
    if (gone.kept.capacity() > kLongestKeptBuffer) release(gone.kept);
    const std::uint32_t goneSlot = last.back();
    g.freeSlots.push_back(goneSlot);
    last.pop_back();
    --g.held;
    --held_;
    if (goneSlot == slot) return nullptr;
  }
  return &g.pool[slot];
}

void ExportPlan::clear() {
  // A spare message keeps a buffer of fields up to this size.
  constexpr std::size_t kLongestSpareBuffer = 4u << 10;
  for (PlannedGroup& g : groups_) {
    for (PlannedMessage& m : g.pool) {
      if (m.kept.capacity() > kLongestSpareBuffer) release(m.kept);
      spareMessages_.push_back(std::move(m));
    }
    for (PlannedSubject& s : g.subjects) {
      s.messages.clear();
      spareSubjects_.push_back(std::move(s));
    }
    g.pool.clear();
    g.subjects.clear();
    g.freeSlots.clear();
    g.keys.clear();
    g.gathered = 0;
    g.held = 0;
    g.tail = 0;
    g.countOnly = false;
    g.passed = false;
    spareGroups_.push_back(std::move(g));
  }
  groups_.clear();
  index_.clear();
  groupsWithMessages_ = 0;
  lastGroup_ = 0;
  gathered_ = 0;
  held_ = 0;
  textBytes_ = 0;
}

int defaultExportThreads() {
  // The thread that writes makes the texts, about half the work of a group
  // that the limits do not cut; two gatherers keep it busy, and more buy
  // little time for their processor time and memory. On two processors one
  // gatherer beside the writer takes 21 to 37% off the time for 3 to 18%
  // more processor time; on one it could only take turns with the writer.
  const int cpus = platform::usableProcessorCount();
  return cpus <= 1 ? 0 : cpus == 2 ? 1 : 2;
}

namespace {

bool unreadOnlyIn(const ChosenTable& t, const GatherOptions& options) {
  return t.table == store::kMail ? options.transferMail : options.unreadNewsOnly;
}

}  // namespace

void keepFields(PlannedMessage& m, const TextFields& fields, const GatherOptions& options,
                ExportPlan& plan) {
  m.kept.clear();
  if (plan.textBytes() + keptSize(fields) > options.groupTextBytes) return;
  appendKept(m.kept, fields);
  plan.addTextBytes(m.kept.size());
}

std::vector<GroupJob> groupJobs(const std::vector<ChosenTable>& chosen) {
  std::vector<GroupJob> jobs;
  std::unordered_map<std::string, std::size_t> byGroup;
  for (std::uint32_t i = 0; i < chosen.size(); ++i) {
    const std::string group =
        chosen[i].table == store::kMail ? std::string(store::kMail) : chosen[i].group;
    // Groups are told apart by their names as the lists write them.
    std::string written = group;
    for (char& c : written)
      if (palmtop::isControlByte(c)) c = ' ';
    const auto [at, added] = byGroup.try_emplace(written, jobs.size());
    if (added) jobs.push_back({group, {}});
    jobs[at->second].tables.push_back(i);
  }
  return jobs;
}

platform::Status gatherGroupInto(GatheredGroup& out, const store::Database& db,
                                 const std::vector<ChosenTable>& chosen, const GroupJob& job,
                                 const GatherOptions& options, Ui* ui) {
  static const std::vector<std::string_view> kIndex = fieldNames(true);
  static const std::vector<std::string_view> kText = fieldNames(false);
  out.plan.clear();
  out.notes.clear();
  for (const std::uint32_t i : job.tables) {
    const ChosenTable& t = chosen[i];
    PlannedMessage* taken = nullptr;
    const auto choose = [&](const store::ScannedRecord& r) {
      IndexRecord record;
      record.group = job.group;
      record.subject = r.text(index_field::kSubject);
      record.messageId = r.text(index_field::kMessageId);
      record.friendlyName = r.text(index_field::kFriendlyName);
      record.read = r.yesNo(index_field::kRead);
      taken = out.plan.add(i, r.recordId(), record);
      if (ui) ui->yield();
      return taken != nullptr;
    };
    const auto visit = [&](const store::ScannedRecord& r) {
      TextFields fields;
      for (int f = 0; f < text_field::kCount; ++f) fields[static_cast<std::size_t>(f)] = r.text(f);
      keepFields(*taken, fields, options, out.plan);
      return true;
    };
    const platform::Status scanned =
        db.scanChoosing(unreadOnlyIn(t, options), t.table, kIndex, kText, choose, visit);
    if (scanned.code() == store::StoreError::Kind::NoTable)
      out.notes.push_back("   The group " + t.group + " is not in the message store; skipped.");
    else if (!scanned)
      return scanned;
  }
  return {};
}

}  // namespace merpsion
