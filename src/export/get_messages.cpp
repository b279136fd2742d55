// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/get_messages.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "app/outgoing_set.h"
#include "export/export_file.h"
#include "export/export_walk.h"
#include "export/message_text.h"
#include "export/ordered_queue.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "store/table_names.h"

namespace merpsion {

using store::tableNameFromGroup;

namespace {

constexpr std::string_view kTitle = "Get messages";
// The records of messages whose fields were not kept, read from the store
// by record: only the fields the message file shows.
class StoreFields final : public RecordFields {
 public:
  StoreFields(const store::Database& db, const std::vector<ChosenTable>& chosen)
      : db_(db), chosen_(chosen), readers_(chosen.size()) {}

  platform::Result<store::RecordPresence> read(const PlannedMessage& m, const Use& use) override {
    auto& reader = readers_[m.table];
    if (!reader) {
      platform::Result<std::unique_ptr<store::RecordReader>> opened =
          store::RecordReader::open(db_, chosen_[m.table].table, fieldNames(false));
      if (!opened) return opened.status();
      reader = std::move(*opened);
    }
    return reader->read(m.recordId, [&](const store::ScannedRecord& r) {
      TextFields fields;
      for (int f = 0; f < text_field::kCount; ++f) fields[static_cast<std::size_t>(f)] = r.text(f);
      use(fields);
    });
  }

 private:
  const store::Database& db_;
  const std::vector<ChosenTable>& chosen_;
  std::vector<std::unique_ptr<store::RecordReader>> readers_;
};

// A group gathered on a worker thread, or what stopped it: the store's
// failure, or what was thrown (no memory left, say), to be thrown again on
// the thread that writes.
struct GroupResult {
  platform::Result<GatheredGroup> gathered = platform::failure("the group was not gathered");
  std::exception_ptr thrown;
  std::size_t worker = 0;  // the thread that gathered it
};

// The groups written, handed back to the worker thread that gathered them to
// be used again there for the next group it gathers, or freed there: their
// many small blocks came from that thread's heap, and freed from another
// thread each would take that heap's lock while the worker allocates from it.
class SpentGroups {
 public:
  explicit SpentGroups(std::size_t workers) : spent_(workers) {}
  void giveBack(std::size_t worker, GatheredGroup group) {
    const std::lock_guard<std::mutex> lock(mutex_);
    spent_[worker].push_back(std::move(group));
  }
  // On the calling thread: one group handed back to worker becomes reuse
  // (when there is one), and the others are freed.
  void reuse(std::size_t worker, GatheredGroup& reuse) {
    std::vector<GatheredGroup> gone;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      gone.swap(spent_[worker]);
    }
    if (gone.empty()) return;
    reuse = std::move(gone.back());
    gone.pop_back();
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<GatheredGroup>> spent_;
};

// How many groups the workers gather ahead of the walk, beside the threads.
constexpr std::size_t kGroupsAhead = 2;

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

platform::Status makeFreshDirectory(const std::string& dir) {
  platform::removeTree(dir);
  if (const platform::Status made = platform::makeDirectory(dir); !made)
    return platform::failure("The directory " + dir + " could not be created: " + made.reason() +
                             ".");
  return {};
}

// The subscribed groups, read with no store left open while the user chooses.
platform::Status loadSelection(AppState& state, NewsgroupSelection& selection) {
  state.iniCursor.setBusyTimeout(state.storeBusyTimeoutMs);
  state.iniCursor.setDatabasePath(state.storePath);
  state.iniCursor.setRecordSource(std::string(store::kIniInfo));
  const platform::Status opened = state.iniCursor.open();
  platform::Result<std::vector<std::string>> groups =
      opened ? loadGroupList(state.iniCursor) : platform::Result<std::vector<std::string>>(opened);
  state.iniCursor.close();
  if (!groups) return groups.status();
  selection.entries = std::move(*groups);
  selection.selected.assign(selection.entries.size(), false);
  if (!selection.selected.empty()) selection.selected[0] = true;
  return {};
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
platform::Status tidyUp(AppState& state, Ui& ui, const std::string& part) {
  step(ui, "   Tidying up...");
  // A set left unsettled is told; the new one takes its place all the same.
  if (const platform::Status settled = settleOutgoingSet(state.outgoingDir); !settled)
    ui.printProblem(settled.reason());
  ui.yield();
  if (const platform::Status emptied = emptyDirectory(state.workDir, &ui); !emptied) return emptied;
  if (const platform::Status made = makeFreshDirectory(part); !made) return made;
  ui.printLine("   Done");
  ui.yield();
  return {};
}

// What a run wrote: the bytes of its files, its messages and its groups.
struct SetTotals {
  std::uint64_t bytes = 0;
  std::uint64_t messages = 0;
  std::uint64_t groups = 0;
};

// Reads the store and writes the set into part, group by group as each is
// gathered (on the workers ahead of the walk when there are any). The lines of the reading and of
// the writing come in the steps they belong to once every group is written.
// A failure is the first one met: the store's, or a file's.
platform::Result<SetTotals> exportSet(AppState& state, Ui& ui,
                                      const std::vector<ChosenTable>& chosen,
                                      const GatherOptions& options,
                                      const std::vector<std::string>& subscribed,
                                      const std::string& part) {
  step(ui, "   Reading Database...");
  if (const auto notice = store::readerLockNotice(state.storePath)) ui.printLine(*notice);
  ui.yield();
  // Each group's fields and texts are freed and allocated again for the next.
  platform::keepFreedMemory();
  forgetLongMessageFaults();
  const platform::Result<std::unique_ptr<store::Database>> opened =
      store::Database::open(state.storePath, state.storeBusyTimeoutMs);
  if (!opened) return opened.status();
  const store::Database& db = **opened;
  const std::vector<GroupJob> jobs = groupJobs(chosen);
  StoreFields stored(db, chosen);
  PlannedTexts texts(stored, options);
  std::vector<std::string> readingNotes, writingNotes;
  ExportWalk walk(part, texts, ui,
                  [&](std::string line) { writingNotes.push_back(std::move(line)); });
  std::uint64_t gathered = 0;
  std::size_t tablesDone = 0;
  const auto write = [&](GatheredGroup& g) -> platform::Status {
    for (std::string& line : g.notes) readingNotes.push_back(std::move(line));
    gathered += g.plan.gathered();
    for (const PlannedGroup& group : g.plan.groups())
      if (const platform::Status written = walk.writeGroup(group); !written) return written;
    return {};
  };
  // An Access store is read on this thread: its library is not known to
  // allow a second reader of the file in the same program.
  // Declared before the workers: a run given up half-way joins them (their
  // destructor) before what they use goes.
  const int threads = std::min<int>(options.threads, static_cast<int>(jobs.size()));
  SpentGroups spent(static_cast<std::size_t>(std::max(threads, 0)));
  std::atomic<std::size_t> started{0};
  std::unique_ptr<OrderedWorkers<GroupResult>> workers;
  if (options.threads > 0 && !db.readsOnOneThread() && jobs.size() > 1) {
    const auto work = [&](OrderedQueue<GroupResult>& queue) {
      const std::size_t me = started++;
      // The connection is opened on the thread that uses it; when it cannot
      // be, every job this thread takes ends with that error.
      platform::Result<std::unique_ptr<store::Database>> own = platform::failure("not opened");
      std::exception_ptr openThrown;
      try {
        own = store::Database::open(state.storePath, state.storeBusyTimeoutMs);
      } catch (...) {
        openThrown = std::current_exception();
      }
      GatheredGroup reuse;
      for (;;) {
        spent.reuse(me, reuse);
        const std::optional<std::size_t> k = queue.take();
        if (!k) break;
        GroupResult r;
        r.worker = me;
        r.thrown = openThrown;
        if (!r.thrown && !own)
          r.gathered = own.status();
        else if (!r.thrown)
          try {
            if (const platform::Status read =
                    gatherGroupInto(reuse, **own, chosen, jobs[*k], options, nullptr);
                !read)
              r.gathered = read;
            else
              r.gathered = std::move(reuse);
          } catch (...) {
            r.thrown = std::current_exception();
          }
        queue.put(*k, std::move(r));
      }
    };
    try {
      workers = std::make_unique<OrderedWorkers<GroupResult>>(
          jobs.size(), static_cast<std::size_t>(threads) + kGroupsAhead, threads, work);
    } catch (const std::system_error&) {
      // No thread could be started: the groups are gathered here.
    }
  }
  GatheredGroup here;  // gathered on this thread, group after group
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    ui.progressAmount(tablesDone, chosen.size());
    if (workers) {
      GroupResult r = workers->queue().next([&ui] { ui.yield(); });
      if (r.thrown) std::rethrow_exception(r.thrown);
      if (!r.gathered) return r.gathered.status();
      if (const platform::Status written = write(*r.gathered); !written) return written;
      spent.giveBack(r.worker, std::move(*r.gathered));
    } else {
      if (const platform::Status read = gatherGroupInto(here, db, chosen, jobs[k], options, &ui);
          !read)
        return read;
      if (const platform::Status written = write(here); !written) return written;
    }
    tablesDone += jobs[k].tables.size();
    ui.yield();
  }
  workers.reset();
  ui.progressAmount(chosen.size(), chosen.size());
  SetTotals totals;
  const platform::Result<std::uint64_t> closed = walk.close();
  if (!closed) return closed.status();
  totals.bytes = *closed;
  totals.messages = walk.messages();
  totals.groups = walk.groups();
  for (const std::string& line : readingNotes) ui.printLine(line);
  if (gathered == 0)
    ui.printLine(options.unreadNewsOnly ? "   No unread messages were found in the chosen groups."
                                        : "   No messages were found in the chosen groups.");
  step(ui, "   Sorting messages...");
  step(ui, "   Creating index files...");
  for (const std::string& line : writingNotes) ui.printLine(line);
  ui.yield();
  const platform::Result<std::uint64_t> listed = writeNewsgroupList(subscribed, part);
  if (!listed) return listed.status();
  totals.bytes += *listed;
  if (const std::string line = longMessageFaultsLine(longMessageFaults()); !line.empty())
    ui.printLine(line);
  return totals;
}

// Runs work on a thread of its own while ui is yielded to, so that work that
// waits for the disk does not hold the window; on this thread when no thread
// can be started. What work throws comes out here.
platform::Status whileYielding(Ui& ui, const std::function<platform::Status()>& work) {
  auto task = std::make_shared<std::packaged_task<platform::Status()>>(work);
  std::future<platform::Status> done = task->get_future();
  std::thread thread;
  try {
    thread = std::thread([task] { (*task)(); });
  } catch (const std::system_error&) {
    return work();
  }
  while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) ui.yield();
  thread.join();
  return done.get();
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

platform::Result<std::vector<std::string>> loadGroupList(store::RecordCursor& iniCursor) {
  if (const platform::Status moved = iniCursor.moveNext(); !moved) return moved;
  const platform::Result<std::string> groups = iniCursor.text("Data04");
  if (!groups) return groups.status();
  return splitSubscribedGroups(*groups);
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

platform::Status emptyDirectory(const std::string& dir, Ui* ui) {
  // Emptied through a link, the files of the directory it leads to would go.
  if (platform::isSymbolicLink(dir))
    return platform::failure("The directory " + dir +
                             " is a symbolic link. MerPsion empties it at every export, and does "
                             "not do so where a link leads; nothing was deleted. Make " +
                             dir + " a directory of its own.");
  {
    OutputFile marker(platform::joinPath(dir, "temp.tmp"));
    marker.write("  \r\n");
    if (const platform::Status closed = marker.close(); !closed) return closed;
  }
  const platform::Result<std::vector<std::string>> names = platform::listFiles(dir, "*", false);
  if (!names)
    return platform::failure("The directory " + dir + " could not be read: " + names.reason() +
                             ".");
  for (const auto& name : *names) {
    const std::string path = platform::joinPath(dir, name);
    if (const platform::Status removed = platform::removeFile(path); !removed)
      return platform::failure("The file " + path + " could not be deleted: " + removed.reason() +
                               ".");
    if (ui) ui->yield();
  }
  return {};
}

Outcome getMessages(AppState& state, Ui& ui) {
  ui.clearProgress();
  NewsgroupSelection selection;
  if (const platform::Status loaded = loadSelection(state, selection); !loaded) {
    ui.messageBox(loaded.reason(), kTitle, BoxIcon::Stop);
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
  // A run that failed (or was thrown out of) leaves its own part nowhere,
  // and the last whole set where it was: the new one was written aside.
  struct PartRemoval {
    const std::string& part;
    bool installed = false;
    ~PartRemoval() {
      if (!installed) platform::removeTree(part);
    }
  };
  const auto problem = [&](const platform::Status& failed) {
    platform::removeTree(part);
    ui.messageBox(failed.reason(), kTitle, BoxIcon::Stop);
    return Outcome::Problem;
  };
  platform::Result<SetTotals> totals = platform::failure("the set was not written");
  {
    PartRemoval removal{part};
    if (const platform::Status tidied = tidyUp(state, ui, part); !tidied) return problem(tidied);
    // The spool's removal and the plan's release are steps of their own
    // between two yields, as is the swap with the old set's removal.
    totals = exportSet(state, ui, chosen, options, selection.entries, part);
    if (!totals) return problem(totals.status());
    ui.yield();
    // Flushing the set waits for the disk: the window keeps answering.
    SetFlusher flush;
    flush.files = [&ui](const std::string& dir) {
      return whileYielding(ui, [&dir] { return platform::flushDirectoryAndFiles(dir); });
    };
    // So does the removal of the old set, a directory of many files.
    flush.removeOld = [&ui](const std::string& dir) {
      (void)whileYielding(ui, [&dir] {
        platform::removeTree(dir);
        return platform::Status();
      });
    };
    if (const platform::Status installed = installOutgoingSet(part, state.outgoingDir, true, flush);
        !installed)
      return problem(installed);
    removal.installed = true;
    ui.yield();
  }
  reportDone(ui, *totals);
  return Outcome::Done;
}

}  // namespace merpsion
