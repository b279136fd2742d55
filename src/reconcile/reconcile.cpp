// SPDX-License-Identifier: GPL-3.0-or-later
#include "reconcile/reconcile.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/long_step.h"
#include "app/outgoing_set.h"
#include "link/link.h"
#include "palmtop/fields.h"
#include "palmtop/group_index.h"
#include "palmtop/message_index.h"
#include "palmtop/subject_index.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "reconcile/returned_lists.h"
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
//
// The lists write a control byte of a group's name as a space, so a table
// whose name holds one ("merrow:a\tb") is also found under its name as the
// lists write it, when no other table is written so; this needs nothing
// from the export that made the lists, so it stays right whatever was
// exported since.
class MessageTables {
 public:
  // A failure is the store's sentence, its kind the code.
  static platform::Result<MessageTables> read(const store::Database& db, Ui& ui) {
    const platform::Result<std::vector<std::string>> names = db.tables();
    if (!names) return names.status();
    MessageTables tables;
    for (const auto& name : *names) {
      const platform::Result<std::vector<std::string>> fields = db.fields(name);
      if (!fields) return fields.status();
      const auto has = [&](std::string_view field) {
        for (const auto& f : *fields)
          if (asciiLower(f) == asciiLower(field)) return true;
        return false;
      };
      if (has("Read") && has("Message_ID")) {
        tables.byName_.emplace(asciiLower(name), name);
        const std::string written = asciiLower(palmtop::fieldText(name));
        if (written != asciiLower(name)) {
          const auto [it, added] = tables.byWrittenName_.emplace(written, name);
          if (!added) it->second.clear();  // two tables written alike: neither
        }
      }
      ui.yield();
    }
    return tables;
  }
  const std::string* find(std::string_view name) const {
    const std::string key = asciiLower(name);
    if (const auto it = byName_.find(key); it != byName_.end()) return &it->second;
    const auto it = byWrittenName_.find(key);
    return it == byWrittenName_.end() || it->second.empty() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<std::string, std::string> byName_;
  std::unordered_map<std::string, std::string> byWrittenName_;
};

// A group of the returned lists whose marks cannot be set: its name names no
// message table of the store.
struct SkippedGroup {
  std::string name;
  std::size_t marks = 0;
};

// Groups the listed messages by their store table. A message whose group's
// table the store lacks is left out and counted for its group.
std::vector<TableChanges> planChanges(const std::vector<palmtop::ReturnedGroup>& groups,
                                      const palmtop::MessageIndex& index,
                                      const MessageTables& tables, Ui& ui,
                                      std::vector<SkippedGroup>& skipped) {
  std::vector<std::string> tableNames;
  tableNames.reserve(groups.size());
  for (const auto& g : groups) tableNames.push_back(store::tableNameFromGroup(g.name));
  std::vector<TableChanges> plan;
  std::unordered_map<std::string, std::size_t> slot;
  std::unordered_map<std::size_t, std::size_t> skippedSlot;
  std::size_t seen = 0;
  for (const auto& m : index.messages) {
    if ((++seen & 0x7ff) == 0) ui.yield();
    if (m.groupNumber < 1 || static_cast<std::size_t>(m.groupNumber) > groups.size()) continue;
    const std::size_t at = static_cast<std::size_t>(m.groupNumber) - 1;
    const palmtop::ReturnedGroup& g = groups[at];
    const std::string* table = tables.find(tableNames[at]);
    if (!table) {
      auto [it, added] = skippedSlot.emplace(at, skipped.size());
      if (added) skipped.push_back(SkippedGroup{g.name, 0});
      ++skipped[it->second].marks;
      continue;
    }
    auto [it, added] = slot.emplace(*table, plan.size());
    if (added) plan.push_back(TableChanges{*table, {}});
    plan[it->second].values.insert_or_assign(m.messageId, readValue(m.unreadMark, g.allRead));
  }
  return plan;
}

// One pass over each table: the first record with a listed ID gets its value
// (written only where it differs), then all changes are saved together.
// Progress counts the listed records: done once their table was searched.
platform::Result<ReadMarkCounts> applyChanges(store::Database& db, std::vector<TableChanges>& plan,
                                              Ui& ui, std::size_t listed) {
  std::size_t planned = 0;
  for (const auto& changes : plan) planned += changes.values.size();
  std::size_t done = listed - planned;
  ui.progressAmount(done, listed);
  ReadMarkCounts counts;
  platform::Result<std::unique_ptr<store::Transaction>> begun = store::Transaction::begin(db);
  if (!begun) return begun.status();
  store::Transaction& transaction = **begun;
  for (auto& changes : plan) {
    std::vector<std::pair<std::int64_t, bool>> writes;
    std::size_t visited = 0;
    const std::size_t searched = changes.values.size();
    const platform::Status scanned =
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
    // A table that cannot be read ends the run; the transaction saves nothing.
    if (!scanned) return scanned;
    done += searched;
    counts.notFound += changes.values.size();
    ui.progressAmount(done, listed);
    if (writes.empty()) continue;
    // A write refused ends the run; the transaction saves none of them.
    platform::Result<std::unique_ptr<store::FieldWriter>> writer =
        store::FieldWriter::open(db, changes.table, "Read");
    if (!writer) return writer.status();
    for (const auto& [id, value] : writes) {
      if (platform::Status set = (*writer)->set(id, std::int64_t{value ? 1 : 0}); !set) return set;
      ++(value ? counts.set : counts.cleared);
      ui.yield();
    }
  }
  // The commit writes every changed page at once (hundreds of ms on a large
  // store): the window keeps answering meanwhile. Only the transaction is
  // touched by the step.
  if (platform::Status committed = runLongStep(ui, [&transaction] { return transaction.commit(); });
      !committed)
    return committed;
  return counts;
}

// Whether every returned list is the start of (or all of) its namesake in
// the outgoing directory.
bool isPartOfTheOutgoingSet(const AppState& state,
                            const std::optional<std::string> (&lists)[std::size(kReturnedLists)]) {
  for (std::size_t i = 0; i < std::size(kReturnedLists); ++i) {
    // A set that cannot be read is not taken for the one sent.
    const platform::Result<std::string> sent =
        platform::readFile(platform::joinPath(state.outgoingDir, std::string(kReturnedLists[i])));
    if (!sent || !lists[i] || !sent->starts_with(*lists[i])) return false;
  }
  return true;
}

void removeReturnedLists(const AppState& state, Ui& ui) {
  for (std::string_view name : kReturnedLists) {
    const std::string path = platform::joinPath(state.incomingDir, std::string(name));
    if (const platform::Status removed = platform::removeFile(path); !removed)
      ui.printProblem("The list " + path + " could not be deleted: " + removed.reason() + ".");
  }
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

  // All three lists must be here, whole and agreeing, before anything
  // changes. Read lists are deleted; a lone list is too, so that it can never
  // be paired with a later run's other lists.
  std::optional<std::string> bytes[std::size(kReturnedLists)];
  std::string missing;
  for (std::size_t i = 0; i < std::size(kReturnedLists); ++i) {
    const std::string path = platform::joinPath(state.incomingDir, std::string(kReturnedLists[i]));
    if (platform::Result<std::string> read = platform::readFile(path); read) {
      bytes[i] = std::move(*read);
      if (const platform::Status removed = platform::removeFile(path); !removed)
        ui.printProblem("The list " + path + " could not be deleted: " + removed.reason() + ".");
    } else if (missing.empty()) {
      missing = path;
    }
  }
  if (!missing.empty()) {
    ui.messageBox("The lists did not arrive from the palmtop (" + missing +
                      " could not be read), so no read flag was changed.",
                  kTitle, BoxIcon::Exclamation);
    return result;
  }
  const std::string& groupBytes = *bytes[0];
  const std::string& subjectBytes = *bytes[1];
  const std::string& messageBytes = *bytes[2];
  // Checking and reading a long message index take a while: a long step,
  // which touches only the lists' bytes.
  const std::optional<ListDamage> damage =
      runLongStep(ui, [&] { return checkReturnedLists(groupBytes, subjectBytes, messageBytes); });
  if (damage && isPartOfTheOutgoingSet(state, bytes)) {
    // A send cut off while it copied: what the palmtop holds is the start of
    // the set in topsion, byte for byte, so no mark was changed there.
    ui.printLine("   The palmtop holds part of the set that a send did not finish (" +
                 damage->list +
                 " ends early), so there are no read marks to reconcile; the "
                 "next send puts a whole set there.");
    result.outcome = Outcome::Done;
    return result;
  }
  if (damage) {
    ui.messageBox("The list " + damage->list + " from the palmtop is damaged (" + damage->reason +
                      "), so no read flag was changed; the palmtop keeps its marks for the "
                      "next reconciliation.",
                  kTitle, BoxIcon::Exclamation);
    return result;
  }
  const std::vector<palmtop::ReturnedGroup> groups = palmtop::readGroupIndex(groupBytes);
  const palmtop::MessageIndex index =
      runLongStep(ui, [&messageBytes] { return palmtop::readMessageIndex(messageBytes); });

  // A cursor left standing on a record keeps a read lock that would stop the
  // changes from being saved.
  state.iniCursor.close();
  std::vector<SkippedGroup> skipped;
  // The store's reason, shown; no flag was changed (all or nothing) unless
  // another program held the store, which says so itself.
  auto refuse = [&](const platform::Status& failure) {
    std::string text = failure.reason();
    if (failure.code() != store::StoreError::Kind::Locked) text += " No read flag was changed.";
    ui.messageBox(text, kTitle, BoxIcon::Stop);
    return result;
  };
  platform::Result<std::unique_ptr<store::Database>> opened =
      store::Database::open(state.storePath, state.storeBusyTimeoutMs);
  if (!opened) return refuse(opened.status());
  store::Database& db = **opened;
  const platform::Result<MessageTables> tables = MessageTables::read(db, ui);
  if (!tables) return refuse(tables.status());
  std::vector<TableChanges> plan = planChanges(groups, index, *tables, ui, skipped);
  ui.yield();
  platform::Result<ReadMarkCounts> applied = applyChanges(db, plan, ui, index.messages.size());
  if (!applied) return refuse(applied.status());
  result.changed = *applied;
  for (const SkippedGroup& g : skipped) {
    result.changed->notSet += g.marks;
    ui.printProblem("   The group \"" + g.name + "\" names no message table of the store (" +
                    store::tableNameFromGroup(g.name) + "): its " + std::to_string(g.marks) +
                    (g.marks == 1 ? " read mark was" : " read marks were") + " not set.");
  }
  if (result.changed->notFound > 0)
    ui.printProblem(
        "   " + std::to_string(result.changed->notFound) +
        (result.changed->notFound == 1 ? " listed message is" : " listed messages are") +
        " no longer in the store; " +
        (result.changed->notFound == 1 ? "its mark was" : "their marks were") + " not set.");

  // A set exported before these marks came back shows messages read on the
  // palmtop as unread again: sent, it would undo them at the next reconcile.
  // It goes; the next export makes one from the store as it is now.
  if (const platform::Status settled = settleOutgoingSet(state.outgoingDir); !settled)
    ui.printProblem("   " + settled.reason());
  // Send then asks for a new export ("Get messages first"). A directory that
  // cannot be read is withdrawn too, and its removal says why it fails.
  if (outgoingSetState(state.outgoingDir) != OutgoingSet::Empty) {
    // Removing the set's files waits for the disk: the window keeps answering.
    const std::string outgoing = state.outgoingDir;
    if (const platform::Status withdrawn =
            runLongStep(ui, [&outgoing] { return withdrawOutgoingSet(outgoing); });
        !withdrawn)
      ui.printProblem("   " + withdrawn.reason() +
                      " Get messages before the next send: the set there was exported before "
                      "these read marks.");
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
  // The message index and the group index first. The link removes what an
  // earlier run left in the incoming directory before it copies: those
  // would stand in for lists that did not arrive.
  const std::string_view names[] = {kReturnedLists[2], kReturnedLists[0], kReturnedLists[1]};
  std::vector<std::string> patterns(std::begin(names), std::end(names));
  std::vector<PalmtopListing> listings;
  const LinkRun copied =
      link.fetchFiles(state, ui, patterns, state.incomingDir, listings, ConnectPrompt::Ask);
  auto endWithoutLists = [&] {
    removeReturnedLists(state, ui);
    (void)platform::removeFile(platform::joinPath(state.workDir, kCommandFileName));  // made anew
  };
  switch (copied.result) {
    case TransferResult::Completed:
    case TransferResult::LinkFailed:
      break;
    case TransferResult::NotConnected:
      endWithoutLists();
      ui.printProblem(copied.reason + ".");
      ui.messageBox(copied.reason + "; no read flag was changed.", kTitle, BoxIcon::Exclamation);
      result.outcome = Outcome::NotConnected;
      return result;
    case TransferResult::Cancelled:
      result.outcome = Outcome::Cancelled;
      return result;
    case TransferResult::NotFound:
    case TransferResult::Failed:
    case TransferResult::Busy:
      return result;
  }

  // The message index holds the marks: a palmtop without one (a send that
  // was cut off before it copied the new set) has nothing to reconcile, and
  // the next send puts a whole set there.
  if (listings.size() == patterns.size() && listings[0].count && *listings[0].count == 0) {
    endWithoutLists();
    ui.printLine("");
    ui.printLine("   There is no " + std::string(palmtop::kMessageIndexName) +
                 " on the palmtop, so there are no read marks to reconcile; the next send puts "
                 "a whole set there.");
    result.outcome = Outcome::Done;
    return result;
  }
  if (copied.result == TransferResult::LinkFailed) {
    // What arrived may be cut short.
    endWithoutLists();
    if (!copied.reason.empty()) ui.printProblem(copied.reason + ".");
    ui.messageBox(copied.reason +
                      ", so the lists from the palmtop may be missing or incomplete; no read "
                      "flag was changed.",
                  kTitle, BoxIcon::Exclamation);
    return result;
  }
  // Each copy must have the size the palmtop lists for it.
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const std::string copy = platform::joinPath(state.incomingDir, patterns[i]);
    const platform::Result<std::uint64_t> size = platform::fileSize(copy);
    const PalmtopListing* listed = i < listings.size() ? &listings[i] : nullptr;
    std::string problem;
    if (!listed || !listed->total || !listed->count)
      problem = "the link's listing of " + patterns[i] + " on the palmtop could not be read";
    else if (*listed->count != 1)
      problem = "the palmtop holds no " + patterns[i];
    else if (!size)
      problem = copy + " did not arrive";
    else if (*size != *listed->total)
      problem = copy + " arrived with " + std::to_string(*size) +
                " bytes where the palmtop lists " + std::to_string(*listed->total);
    if (problem.empty()) continue;
    endWithoutLists();
    ui.messageBox(
        "The lists from the palmtop are not whole (" + problem + "), so no read flag was changed.",
        kTitle, BoxIcon::Exclamation);
    return result;
  }
  (void)platform::removeFile(platform::joinPath(state.workDir, kCommandFileName));  // made anew
  return applyReturnedLists(state, ui);
}

std::string readMarksLine(const ReadMarkCounts& changed) {
  std::string line = std::to_string(changed.set) + " read marks set, " +
                     std::to_string(changed.cleared) + " cleared";
  if (changed.notSet + changed.notFound > 0)
    line += ", " + std::to_string(changed.notSet + changed.notFound) + " could not be set";
  return line;
}

Outcome reconcileReadMessages(AppState& state, Ui& ui, Link& link) {
  const ReconcileResult result = reconcileWithCounts(state, ui, link);
  if (result.changed) ui.printLine(readMarksLine(*result.changed));
  return result.outcome;
}

}  // namespace merpsion
