#include "export/gathering.h"

#include <algorithm>

#include "palmtop/counted_line.h"
#include "palmtop/group_index.h"
#include "palmtop/message_index.h"
#include "palmtop/subject_index.h"
#include "platform/text.h"

namespace merpsion {

namespace {

using palmtop::kMaxCountedLine;
using palmtop::kMaxMessagesPerGroup;
using palmtop::kMessageRecordFixed;

std::string withoutTrailingSpaces(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

}  // namespace

std::string cutKey(std::string_view key) {
  return withoutTrailingSpaces(key.substr(0, std::min(key.size(), palmtop::kThreadKeyWidth)));
}

void ExportPlan::add(std::uint32_t table, std::int64_t recordId, const IndexRecord& record) {
  ++gathered_;
  const auto [found, added] =
      index_.try_emplace(std::string(record.group), static_cast<std::uint32_t>(groups_.size()));
  if (added) {
    groups_.emplace_back();
    groups_.back().name = record.group;
    // A group that first appears after 999 groups with messages comes after
    // them in the lists, which are full by then.
    groups_.back().countOnly = groupsWithMessages_ >= palmtop::kMaxGroups;
  }
  PlannedGroup& g = groups_[found->second];
  ++g.gathered;
  if (g.countOnly) return;

  const bool mail = record.group == store::kMail;
  const std::string subject = normaliseSubject(record.subject);
  std::string key = cutKey(mail ? std::string_view(record.friendlyName) : subject);
  const std::string folded = platform::foldCase(key);
  auto s = g.keys.find(folded);
  if (s == g.keys.end()) {
    // A subject that first appears once the group holds 999 comes after
    // all of them in the walk: none of its messages can be taken.
    if (g.held >= kMaxMessagesPerGroup) return;
    s = g.keys.emplace(folded, static_cast<std::uint32_t>(g.subjects.size())).first;
    g.subjects.push_back({std::move(key), {}});
  }
  // A message whose ID alone passes a counted line cannot have a record.
  if (kMessageRecordFixed + record.messageId.size() > kMaxCountedLine) return;
  std::string summary = mail ? withoutTrailingSpaces(subject) : std::string(record.friendlyName);
  if (kMessageRecordFixed + record.messageId.size() + summary.size() > kMaxCountedLine)
    summary.resize(kMaxCountedLine - kMessageRecordFixed - record.messageId.size());
  g.subjects[s->second].messages.push_back(
      {table, recordId, std::move(summary), std::string(record.messageId), record.read});
  if (g.held == 0) ++groupsWithMessages_;
  ++g.held;
  ++held_;
  g.tail = std::max<std::size_t>(g.tail, s->second);
  if (g.held > kMaxMessagesPerGroup) {
    // The walk's last message no longer fits in the group's 999.
    while (g.subjects[g.tail].messages.empty()) --g.tail;
    g.subjects[g.tail].messages.pop_back();
    --g.held;
    --held_;
  }
}

ExportPlan gatherMessages(const store::Database& db, const std::vector<ChosenTable>& chosen,
                          const GatherOptions& options, Ui& ui) {
  ExportPlan plan;
  static const std::vector<std::string_view> kFields = {"Org_grp", "Subject", "Message_ID",
                                                        "Fren_name", "Read"};
  for (std::uint32_t i = 0; i < chosen.size(); ++i) {
    const ChosenTable& t = chosen[i];
    ui.progressAmount(i, chosen.size());
    const bool mailTable = t.table == store::kMail;
    const bool unreadOnly = mailTable ? options.transferMail : options.unreadNewsOnly;
    const auto visit = [&](const store::ScannedRecord& r) {
      IndexRecord record;
      record.group = mailTable ? store::kMail : r.text(0);
      record.subject = r.text(1);
      record.messageId = r.text(2);
      record.friendlyName = r.text(3);
      record.read = r.yesNo(4);
      plan.add(i, r.recordId(), record);
      ui.yield();
      return true;
    };
    try {
      if (unreadOnly)
        db.scanUnread(t.table, kFields, visit);
      else
        db.scan(t.table, kFields, visit);
    } catch (const store::StoreError& e) {
      if (e.kind() != store::StoreError::Kind::NoTable) throw;
      ui.printLine("   The group " + t.group + " is not in the message store; skipped.");
      ui.yield();
    }
  }
  ui.progressAmount(chosen.size(), chosen.size());
  return plan;
}

}  // namespace merpsion
