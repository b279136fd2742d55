// SPDX-License-Identifier: GPL-3.0-or-later
#include "reconcile/reconcile.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/long_step.h"
#include "palmtop/group_index.h"
#include "palmtop/message_index.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "store/store.h"
#include "store/table_names.h"

namespace merpsion {

namespace {

constexpr std::string_view kTitle = "Reconcile read messages";

using platform::asciiLower;

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The read values of one table's listed messages, by message ID; a message
// listed twice keeps its later value.
struct TableChanges {
  std::string table;
  std::unordered_map<std::string, bool, TextHash, std::equal_to<>> values;
};

// The message tables of the store (with Read and Message_ID), by their names
// without regard to ASCII letter case as the engine matches them. A name the
// palmtop wrote is used only through this map, so it can only ever name an
// existing message table. Each look at a table's fields takes the store's
// lock anew, so the Ui gets a turn between tables.
class MessageTables {
 public:
  MessageTables(const store::Database& db, Ui& ui) {
    for (const auto& name : db.tables()) {
      if (db.hasField(name, "Read") && db.hasField(name, "Message_ID"))
        byName_.emplace(asciiLower(name), name);
      ui.yield();
    }
  }
  const std::string* find(std::string_view name) const {
    const auto it = byName_.find(asciiLower(name));
    return it == byName_.end() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<std::string, std::string> byName_;
};

// Groups the listed messages by their store table, dropping those whose group
// number names no line of the group index or whose table the store lacks.
std::vector<TableChanges> planChanges(const std::vector<palmtop::ReturnedGroup>& groups,
                                      const palmtop::MessageIndex& index,
                                      const MessageTables& tables, Ui& ui) {
  std::vector<std::string> tableNames;
  tableNames.reserve(groups.size());
  for (const auto& g : groups) tableNames.push_back(store::tableNameFromGroup(g.name));
  std::vector<TableChanges> plan;
  std::unordered_map<std::string, std::size_t> slot;
  std::size_t seen = 0;
  for (const auto& m : index.messages) {
    if ((++seen & 0x7ff) == 0) ui.yield();
    if (m.groupNumber < 1 || static_cast<std::size_t>(m.groupNumber) > groups.size()) continue;
    const std::size_t at = static_cast<std::size_t>(m.groupNumber) - 1;
    const palmtop::ReturnedGroup& g = groups[at];
    const std::string* table = tables.find(tableNames[at]);
    if (!table) continue;
    auto [it, added] = slot.emplace(*table, plan.size());
    if (added) plan.push_back(TableChanges{*table, {}});
    plan[it->second].values.insert_or_assign(m.messageId, readValue(m.unreadMark, g.allRead));
  }
  return plan;
}

// One pass over each table: the first record with a listed ID gets its value
// (written only where it differs), then all changes are saved together.
// Progress counts the listed records: done once their table was searched.
ReadMarkCounts applyChanges(store::Database& db, std::vector<TableChanges>& plan, Ui& ui,
                            std::size_t listed) {
  std::size_t planned = 0;
  for (const auto& changes : plan) planned += changes.values.size();
  std::size_t done = listed - planned;
  ui.progressAmount(done, listed);
  ReadMarkCounts counts;
  store::Transaction transaction(db);
  for (auto& changes : plan) {
    std::vector<std::pair<std::int64_t, bool>> writes;
    std::size_t visited = 0;
    const std::size_t searched = changes.values.size();
    db.scan(changes.table, {"Message_ID", "Read"}, [&](const store::ScannedRecord& r) {
      if ((++visited & 0x7ff) == 0) {
        ui.progressAmount(done + searched - changes.values.size(), listed);
        ui.yield();
      }
      if (r.isNull(0)) return true;
      const auto it = changes.values.find(r.text(0));
      if (it == changes.values.end()) return true;
      if ((r.yesNo(1) != 0) != it->second) writes.emplace_back(r.recordId(), it->second);
      changes.values.erase(it);  // later records with this ID stay as they are
      return !changes.values.empty();
    });
    done += searched;
    ui.progressAmount(done, listed);
    if (writes.empty()) continue;
    store::FieldWriter writer(db, changes.table, "Read");
    for (const auto& [id, value] : writes) {
      writer.set(id, std::int64_t{value ? 1 : 0});
      ++(value ? counts.set : counts.cleared);
      ui.yield();
    }
  }
  // The commit writes every changed page at once (hundreds of ms on a large
  // store): the window keeps answering meanwhile. Only the transaction is
  // touched by the step.
  runLongStep(ui, [&transaction] { transaction.commit(); });
  return counts;
}

void removeReturnedLists(const AppState& state) {
  platform::removeFile(platform::joinPath(state.incomingDir, palmtop::kGroupIndexName));
  platform::removeFile(platform::joinPath(state.incomingDir, palmtop::kMessageIndexName));
}

}  // namespace

ReconcileResult applyReturnedLists(AppState& state, Ui& ui) {
  ReconcileResult result;
  if (store::isReadOnlyStore(state.storePath)) {
    ui.messageBox(store::readOnlyStoreText(state.storePath), kTitle, BoxIcon::Stop);
    return result;
  }
  ui.printLine("");
  ui.printLine("   Reconciling read messages...");

  // Both lists must be here before anything changes.
  const std::string groupPath = platform::joinPath(state.incomingDir, palmtop::kGroupIndexName);
  const std::string messagePath = platform::joinPath(state.incomingDir, palmtop::kMessageIndexName);
  const std::optional<std::string> groupBytes = platform::readFile(groupPath);
  const std::optional<std::string> messageBytes = platform::readFile(messagePath);
  // Read lists are deleted; a lone list is too, so that it can never be paired
  // with a later run's other list.
  if (groupBytes) platform::removeFile(groupPath);
  if (messageBytes) platform::removeFile(messagePath);
  if (!groupBytes || !messageBytes) {
    const std::string& missing = groupBytes ? messagePath : groupPath;
    ui.messageBox("The lists did not arrive from the palmtop (" + missing +
                      " could not be read), so no read flag was changed.",
                  kTitle, BoxIcon::Exclamation);
    return result;
  }

  const std::vector<palmtop::ReturnedGroup> groups = palmtop::readGroupIndex(*groupBytes);
  // Reading a long message index takes a while: a long step, which touches
  // only the list's bytes.
  const palmtop::MessageIndex index =
      runLongStep(ui, [&messageBytes] { return palmtop::readMessageIndex(*messageBytes); });

  // Cursors left standing on a record keep a read lock that would stop the
  // changes from being saved.
  state.messageCursor.close();
  state.iniCursor.close();
  state.messageCursor.setDatabasePath(state.storePath);
  try {
    store::Database db(state.storePath, state.storeBusyTimeoutMs);
    std::vector<TableChanges> plan = planChanges(groups, index, MessageTables(db, ui), ui);
    ui.yield();
    result.changed = applyChanges(db, plan, ui, index.messages.size());
  } catch (const store::StoreError& e) {
    std::string text = e.what();
    if (e.kind() != store::StoreError::Kind::Locked) text += " No read flag was changed.";
    ui.messageBox(text, kTitle, BoxIcon::Stop);
    return result;
  }

  ui.printLine("");
  for (int i = 0; i < 4; ++i) ui.beep();
  ui.printLine("   Done.");
  result.outcome = Outcome::Done;
  return result;
}

ReconcileResult reconcileWithCounts(AppState& state, Ui& ui, Link& link) {
  ReconcileResult result;
  if (store::isReadOnlyStore(state.storePath)) {
    ui.messageBox(store::readOnlyStoreText(state.storePath), kTitle, BoxIcon::Stop);
    return result;
  }
  ui.clearProgress();
  // Both lists must come from this run: the link removes what an earlier
  // run left in the incoming directory before it copies.
  const std::vector<std::string> names = {"subjects.lst", "grouplst.lst"};
  std::vector<PalmtopListing> listings;
  const LinkRun copied =
      link.fetchFiles(state, ui, names, state.incomingDir, listings, ConnectPrompt::Ask);
  switch (copied.result) {
    case TransferResult::Completed:
      break;
    case TransferResult::Cancelled:
      result.outcome = Outcome::Cancelled;
      return result;
    case TransferResult::LinkFailed:
    case TransferResult::NotConnected:
      // What arrived may be cut short.
      removeReturnedLists(state);
      platform::removeFile(platform::joinPath(state.workDir, kCommandFileName));
      if (!copied.reason.empty()) ui.printLine(copied.reason + ".");
      ui.messageBox(copied.result == TransferResult::NotConnected
                        ? copied.reason + "; no read flag was changed."
                        : copied.reason +
                              ", so the lists from the palmtop may be missing or incomplete; no "
                              "read flag was changed.",
                    kTitle, BoxIcon::Exclamation);
      if (copied.result == TransferResult::NotConnected) result.outcome = Outcome::NotConnected;
      return result;
    case TransferResult::NotFound:
    case TransferResult::Failed:
    case TransferResult::Busy:
      return result;
  }
  platform::removeFile(platform::joinPath(state.workDir, kCommandFileName));
  // Each list as big as the palmtop listed it (as a fetch checks its
  // replies): a list cut on the way is not applied.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto arrived = platform::fileSize(platform::joinPath(state.incomingDir, names[i]));
    if (!listings[i].total || arrived.value_or(0) != *listings[i].total) {
      removeReturnedLists(state);
      ui.messageBox("The list " + names[i] + " arrived from the palmtop with " +
                        std::to_string(arrived.value_or(0)) + " bytes, but the palmtop lists " +
                        (listings[i].total ? std::to_string(*listings[i].total) + " bytes"
                                           : std::string("no size for it")) +
                        "; no read flag was changed. Try again.",
                    kTitle, BoxIcon::Exclamation);
      return result;
    }
  }
  return applyReturnedLists(state, ui);
}

std::string readMarksLine(const ReadMarkCounts& changed) {
  return std::to_string(changed.set) + " read marks set, " + std::to_string(changed.cleared) +
         " cleared";
}

Outcome reconcileReadMessages(AppState& state, Ui& ui, Link& link) {
  const ReconcileResult result = reconcileWithCounts(state, ui, link);
  if (result.changed) ui.printLine(readMarksLine(*result.changed));
  return result.outcome;
}

}  // namespace merpsion
