// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/get_messages.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "app/outgoing_set.h"
#include "export/export_files.h"
#include "export/table_readers.h"
#include "export/text_makers.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/table_names.h"

namespace merpsion {

using store::tableNameFromGroup;

namespace {

constexpr std::string_view kTitle = "Get messages";
constexpr const char* kSpoolFileName = "messages.tmp";

// The texts of the planned messages. Those whose fields the gathering pass
// kept are made from them: ahead of the walk on the export's threads
// (text_makers.h), or here when written. The others are read from the store
// by record: only the fields the message file shows, and only of the
// messages the lists take. A group's are read ahead in record order, which
// the store reads much faster than the order of the walk, up to
// kReadAheadBytes; the rest are read when written.
class StoreTexts final : public MessageSource {
 public:
  StoreTexts(const ExportPlan& plan, const store::Database& db,
             const std::vector<ChosenTable>& chosen, const GatherOptions& options, TextSpool& spool,
             Ui& ui)
      : db_(db),
        chosen_(chosen),
        options_(options),
        spool_(spool),
        ui_(ui),
        readers_(chosen.size()) {
    if (options.threads > 0) {
      try {
        makers_ = std::make_unique<TextMakers>(plan, spool.path(), options, options.threads);
      } catch (const std::system_error&) {
        // No thread could be started: the walk makes every text itself.
      }
    }
  }

  void beginGroup(const PlannedGroup& group) override {
    ahead_.clear();
    if (makers_) {
      makers_->begin(group, ui_);
      if (makers_->wholeGroup()) return;
    }
    std::vector<const PlannedMessage*> order;
    for (const PlannedSubject& s : group.subjects)
      for (const std::uint32_t slot : s.messages)
        if (!group.message(slot).made && !group.message(slot).kept &&
            !(makers_ && makers_->text(group, group.message(slot))))
          order.push_back(&group.message(slot));
    std::sort(order.begin(), order.end(), [](const PlannedMessage* a, const PlannedMessage* b) {
      return a->table != b->table ? a->table < b->table : a->recordId < b->recordId;
    });
    std::size_t bytes = 0;
    for (const PlannedMessage* m : order) {
      if (bytes > kReadAheadBytes) break;
      reader(m->table).read(m->recordId, [&](const store::ScannedRecord& r) {
        Fields& f = ahead_[m];
        for (int i = 0; i < kFieldCount; ++i) {
          f[static_cast<std::size_t>(i)].assign(r.text(i));
          bytes += f[static_cast<std::size_t>(i)].size();
        }
      });
    }
  }

  std::optional<MadeText> madeText(const PlannedGroup& group, const PlannedMessage& m) override {
    return makers_ ? makers_->text(group, m) : std::nullopt;
  }
  bool madeWholeGroup() const override { return makers_ && makers_->wholeGroup(); }

  void write(const PlannedMessage& m, const std::string& group, MessageWriter& out) override {
    if (m.kept) {
      const std::string_view bytes = m.text.size() == m.textBytes
                                         ? std::string_view(m.text)
                                         : spool_.view(m.spoolAt, m.textBytes, scratch_);
      writeMessageText(keptMessageFields(bytes, m, group), options_.storeDir, options_.screenWidth,
                       out);
      return;
    }
    if (const auto it = ahead_.find(&m); it != ahead_.end()) {
      const Fields& f = it->second;
      writeFields(
          m, group, [&f](int i) { return std::string_view(f[static_cast<std::size_t>(i)]); }, out);
      return;
    }
    const bool found = reader(m.table).read(m.recordId, [&](const store::ScannedRecord& r) {
      writeFields(
          m, group, [&r](int i) { return r.text(i); }, out);
    });
    if (!found) {
      // Deleted from the store since the gathering pass read it.
      out.line(m.messageId);
      out.line(kUnreadableBody);
    }
  }

 private:
  static constexpr int kFieldCount = 9;
  static constexpr std::size_t kReadAheadBytes = 4u << 20;
  static inline const std::vector<std::string_view> kFields = {
      "Subject", "Date", "From", "Mes1", "Mes2", "Mes3", "Mes4", "Mes5", "Mes6"};
  using Fields = std::array<std::string, kFieldCount>;

  store::RecordReader& reader(std::uint32_t table) {
    auto& r = readers_[table];
    if (!r) r = std::make_unique<store::RecordReader>(db_, chosen_[table].table, kFields);
    return *r;
  }

  template <typename Field>
  void writeFields(const PlannedMessage& m, const std::string& group, const Field& field,
                   MessageWriter& out) const {
    MessageFields f;
    f.messageId = m.messageId;
    f.group = group;
    f.subject = field(0);
    f.date = field(1);
    f.from = field(2);
    for (int i = 0; i < 6; ++i) f.mes[i] = field(3 + i);
    writeMessageText(f, options_.storeDir, options_.screenWidth, out);
  }

  const store::Database& db_;
  const std::vector<ChosenTable>& chosen_;
  const GatherOptions& options_;
  TextSpool& spool_;
  Ui& ui_;
  std::unique_ptr<TextMakers> makers_;
  std::string scratch_;
  std::vector<std::unique_ptr<store::RecordReader>> readers_;
  std::unordered_map<const PlannedMessage*, Fields> ahead_;
};

// MERPSION_EXPORT_THREADS in the environment: how many threads an export
// reads and makes texts with besides its own (0 to 16); unset or not such a
// number, the machine's default.
std::optional<int> threadsSetting() {
  const char* text = std::getenv("MERPSION_EXPORT_THREADS");
  if (!text || !*text) return std::nullopt;
  int n = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9' || n > 16) return std::nullopt;
    n = n * 10 + (*p - '0');
  }
  if (n > 16) return std::nullopt;
  return n;
}

void makeFreshDirectory(const std::string& dir) {
  platform::removeTree(dir);
  if (const std::string reason = platform::makeDirectory(dir); !reason.empty())
    throw ExportError("The directory " + dir + " could not be created: " + reason + ".");
}

// The subscribed groups, read with no store left open while the user chooses.
void loadSelection(AppState& state, NewsgroupSelection& selection) {
  state.iniCursor.setBusyTimeout(state.storeBusyTimeoutMs);
  state.iniCursor.setDatabasePath(state.storePath);
  state.iniCursor.setRecordSource(std::string(store::kIniInfo));
  state.iniCursor.reload();
  selection.entries = loadGroupList(state.iniCursor);
  state.iniCursor.close();
  selection.selected.assign(selection.entries.size(), false);
  if (!selection.selected.empty()) selection.selected[0] = true;
  state.messageCursor.setBusyTimeout(state.storeBusyTimeoutMs);
  state.messageCursor.setDatabasePath(state.storePath);
  if (!selection.entries.empty())
    state.messageCursor.setRecordSource(tableNameFromGroup(selection.entries[0]));
}

bool anySelected(const NewsgroupSelection& selection) {
  for (std::size_t i = 0; i < selection.selected.size() && i < selection.entries.size(); ++i)
    if (selection.selected[i]) return true;
  return false;
}

void step(Ui& ui, const char* line) {
  ui.printLine("");
  ui.printLine(line);
  ui.yield();
}

// Settles what a killed run left, empties the work directory and makes the
// directory the new set is written in. The set under the outgoing
// directory's name stays as it is until the new one replaces it whole.
void tidyUp(AppState& state, Ui& ui, const std::string& part) {
  step(ui, "   Tidying up...");
  settleOutgoingSet(state.outgoingDir);
  ui.yield();
  emptyDirectory(state.workDir, &ui);
  makeFreshDirectory(part);
  ui.printLine("   Done");
  ui.yield();
}

ExportPlan readDatabase(AppState& state, Ui& ui, const store::Database& db,
                        const std::vector<ChosenTable>& chosen, const GatherOptions& options,
                        TextSpool& spool) {
  step(ui, "   Reading Database...");
  if (const auto notice = store::readerLockNotice(state.storePath)) ui.printLine(*notice);
  ui.yield();
  ExportPlan plan = gatherMessages(db, chosen, options, spool, ui);
  if (!chosen.empty()) state.messageCursor.setRecordSource(chosen.back().table);
  if (plan.gathered() == 0)
    ui.printLine(options.unreadNewsOnly ? "   No unread messages were found in the chosen groups."
                                        : "   No messages were found in the chosen groups.");
  return plan;
}

// Writes the set into part; the bytes of its files.
std::uint64_t writeSet(const ExportPlan& plan, TextSpool& spool, const store::Database& db,
                       const std::vector<ChosenTable>& chosen, const GatherOptions& options,
                       const std::vector<std::string>& subscribed, const std::string& part,
                       Ui& ui) {
  step(ui, "   Sorting messages...");
  step(ui, "   Creating index files...");
  StoreTexts texts(plan, db, chosen, options, spool, ui);
  std::uint64_t bytes = writeExportFiles(plan, texts, part, ui, &spool);
  ui.yield();
  bytes += writeNewsgroupList(subscribed, part);
  return bytes;
}

// What a run wrote: the bytes of its files, its messages and its groups.
struct SetTotals {
  std::uint64_t bytes = 0;
  std::uint64_t messages = 0;
  std::uint64_t groups = 0;
};

// Reads the store and writes the set into part. The plan and the spool are
// gone when it returns.
SetTotals exportSet(AppState& state, Ui& ui, const std::vector<ChosenTable>& chosen,
                    const GatherOptions& options, const std::vector<std::string>& subscribed,
                    const std::string& part) {
  const store::Database db(state.storePath, state.storeBusyTimeoutMs);
  TextSpool spool(platform::joinPath(state.workDir, kSpoolFileName));
  const ExportPlan plan = readDatabase(state, ui, db, chosen, options, spool);
  SetTotals totals;
  for (const PlannedGroup& group : plan.groups()) {
    if (group.countOnly || group.held == 0) continue;
    totals.messages += group.held;
    ++totals.groups;
  }
  totals.bytes = writeSet(plan, spool, db, chosen, options, subscribed, part, ui);
  return totals;
}

// The set's total size is that of the files the run wrote (the same as
// totalExportSize of the outgoing directory).
void reportDone(Ui& ui, const SetTotals& totals) {
  ui.printLine("");
  for (int i = 0; i < 4; ++i) ui.beep();
  for (const char* line : {"   Processing complete", "", "   Copy ALL files from TOPSION",
                           "   directory to the MERPSION", "   directory on your Psion", ""})
    ui.printLine(line);
  ui.printLine("   Total size of files is " + kilobytesText(totals.bytes) + "K");
  ui.printLine("   " + std::to_string(totals.messages) +
               (totals.messages == 1 ? " message in " : " messages in ") +
               std::to_string(totals.groups) + (totals.groups == 1 ? " group" : " groups"));
}

}  // namespace

std::vector<std::string> loadGroupList(store::RecordCursor& iniCursor) {
  iniCursor.moveNext();
  return splitSubscribedGroups(iniCursor.text("Data04"));
}

std::vector<ChosenTable> collectChosenTables(NewsgroupSelection& selection) {
  std::vector<ChosenTable> chosen;
  if (selection.transferMail) chosen.push_back({std::string(store::kMail), "Mail"});
  for (std::size_t i = 0; i < selection.entries.size(); ++i)
    if (i < selection.selected.size() && selection.selected[i])
      chosen.push_back({tableNameFromGroup(selection.entries[i]), selection.entries[i]});
  selection.selected.assign(selection.entries.size(), false);
  return chosen;
}

void emptyDirectory(const std::string& dir, Ui* ui) {
  {
    OutputFile marker(platform::joinPath(dir, "temp.tmp"));
    marker.write("  \r\n");
    marker.close();
  }
  for (const auto& name : platform::listFiles(dir, "*", false)) {
    const std::string path = platform::joinPath(dir, name);
    if (!platform::removeFile(path))
      throw ExportError("The file " + path +
                        " could not be deleted: " + platform::lastErrorReason() + ".");
    if (ui) ui->yield();
  }
}

Outcome getMessages(AppState& state, Ui& ui) {
  ui.clearProgress();
  NewsgroupSelection selection;
  try {
    loadSelection(state, selection);
  } catch (const std::exception& e) {
    ui.messageBox(e.what(), kTitle, BoxIcon::Stop);
    return Outcome::Problem;
  }
  if (!ui.selectNewsgroups(selection)) return Outcome::Cancelled;
  if (!anySelected(selection)) return Outcome::Cancelled;  // OK needs a selected group
  const std::vector<ChosenTable> chosen = collectChosenTables(selection);

  GatherOptions options;
  options.storeDir = state.settings.merrowdir;
  options.screenWidth = state.settings.screenwidth;
  options.unreadNewsOnly = selection.unreadNewsOnly;
  options.transferMail = selection.transferMail;
  if (const std::optional<int> threads = threadsSetting()) options.threads = *threads;
  const std::string part = partSetDirectory(state.outgoingDir);
  SetTotals totals;
  try {
    tidyUp(state, ui, part);
    // The spool's removal and the plan's release are steps of their own
    // between two yields, as is the swap with the old set's removal.
    totals = exportSet(state, ui, chosen, options, selection.entries, part);
    ui.yield();
    if (const std::string reason = installOutgoingSet(part, state.outgoingDir); !reason.empty())
      throw ExportError(reason);
    ui.yield();
  } catch (const std::exception& e) {
    // A run that failed leaves no set: neither its own part nor the last one.
    platform::removeTree(part);
    withdrawOutgoingSet(state.outgoingDir);
    ui.messageBox(e.what(), kTitle, BoxIcon::Stop);
    return Outcome::Problem;
  }
  reportDone(ui, totals);
  return Outcome::Done;
}

}  // namespace merpsion
