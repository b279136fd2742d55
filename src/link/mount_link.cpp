// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/mount_link.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "link/send_files.h"
#include "platform/files.h"
#include "platform/mounted_files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text.h"

namespace merpsion {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSetLists[] = {"newsgrp.lst", "subjects.lst", "groups.lst", "grouplst.lst"};

std::string kilobytes(std::uint64_t bytes) {
  return std::to_string((bytes + 1023) / 1024) + "K";
}

// How a step on the mount failed.
struct Fault {
  platform::Status failure;  // the system's reason and its code
  std::string path;
  explicit operator bool() const { return !failure.ok(); }
};

}  // namespace

// What the link and its worker share: the lock of the palmtop's folder, the
// folder once found, and the heartbeat of the exchange going on.
struct MountLink::Shared {
  // The mount worker, kept from one exchange to the next; it holds the lock
  // of the palmtop's folder once locked is set.
  std::shared_ptr<platform::MountedFiles> files;
  bool locked = false;
  std::string folder;  // DIR/M:/merpsion as the mount spells it, once found

  std::atomic<Clock::rep> lastStep{0};
  std::atomic<bool> abandoned{false};
  std::atomic<std::uint64_t> done{0}, total{0};

  // A step was made; false when the exchange was given up meanwhile.
  bool step() {
    lastStep = Clock::now().time_since_epoch().count();
    return !abandoned;
  }
};

namespace {

using Shared = MountLink::Shared;

// One exchange's own state, kept alive by the worker as long as it runs.
struct Exchange {
  std::shared_ptr<Shared> shared;
  // The worker of this exchange, kept as long as the exchange runs even
  // when the link has given it up.
  std::shared_ptr<platform::MountedFiles> files;
  std::mutex mutex;
  std::condition_variable ended;
  bool finished = false;
  // What the exchange came to, for the link to report.
  TransferResult result = TransferResult::Completed;
  Fault fault;
  std::string box;                 // a problem found before anything changed
  std::vector<std::string> notes;  // progress lines
};

// Runs work on a worker thread while the calling thread yields to the Ui;
// a failure saying so when the palmtop made no step for longer than limit.
platform::Status runWatched(Ui& ui, const std::shared_ptr<Exchange>& exchange,
                            std::chrono::seconds limit, std::function<void(Exchange&)> work) {
  Shared& shared = *exchange->shared;
  shared.abandoned = false;
  shared.step();
  auto body = [exchange, work = std::move(work)] {
    work(*exchange);
    std::lock_guard lock(exchange->mutex);
    exchange->finished = true;
    exchange->ended.notify_all();
  };
  std::thread worker;
  try {
    worker = std::thread(body);
  } catch (const std::system_error&) {
    body();  // no thread to be had: no limit either
    return {};
  }
  for (;;) {
    {
      std::unique_lock lock(exchange->mutex);
      if (exchange->ended.wait_for(lock, std::chrono::milliseconds(5),
                                   [&] { return exchange->finished; }))
        break;
    }
    const auto last = Clock::time_point(Clock::duration(shared.lastStep.load()));
    if (limit.count() > 0 && Clock::now() - last > limit) {
      shared.abandoned = true;
      // The worker held by the mount is left behind (it ends when the link
      // drops); the next exchange starts another.
      shared.files.reset();
      shared.locked = false;
      worker.detach();
      return platform::failure("The Psion did not answer within " + secondsText(limit.count()) +
                               " (is it switched on and the cable in?)");
    }
    try {
      ui.progressAmount(shared.done, shared.total);
      ui.yield();
    } catch (...) {
      // The window is going: the worker stops at its next step.
      shared.abandoned = true;
      shared.files.reset();
      shared.locked = false;
      worker.detach();
      throw;
    }
  }
  worker.join();
  return {};
}

// The entry of dir whose name is name without regard to letter case, as
// the mount spells it; "" when there is none. A directory is asked for
// itself: the listing may not tell.
std::string findEntry(platform::MountedFiles& files, const std::string& dir,
                      const std::vector<platform::MountedEntry>& entries, std::string_view name,
                      bool directory) {
  for (const auto& e : entries) {
    if (!platform::equalsFolded(e.name, name)) continue;
    bool isDirectory = e.directory;
    if (directory && !isDirectory) {
      // An entry that cannot be asked about is not the one looked for.
      const platform::Result<platform::MountedSize> kind =
          files.size(platform::joinPath(dir, e.name));
      if (!kind) continue;
      isDirectory = kind->directory;
    }
    if (isDirectory == directory) return e.name;
  }
  return {};
}

// Finds (making it when missing) the palmtop's folder on the chosen drive,
// takes its lock and removes what a cut send left. Runs on the worker.
void connect(Exchange& x, const std::string& mountDir, const std::string& drive) {
  Shared& s = *x.shared;
  platform::Result<std::vector<platform::MountedEntry>> listed = x.files->list(mountDir);
  if (!listed) {
    x.fault = {listed.status(), mountDir};
    return;
  }
  const std::vector<platform::MountedEntry> drives = std::move(*listed);
  if (!s.step()) return;
  const std::string driveDir = findEntry(*x.files, mountDir, drives, drive + ":", true);
  if (driveDir.empty()) {
    if (drives.empty()) {
      // Nothing mounted there: plpfuse is not running.
      x.result = TransferResult::NotConnected;
      x.box = std::string(kNotConnected) + ": nothing is mounted at " + mountDir +
              " (start the link with merpsion-link-up).";
      return;
    }
    std::string shown;
    for (const auto& d : drives) shown += (shown.empty() ? "" : ", ") + d.name;
    x.result = TransferResult::Failed;
    x.box = "The Psion's drive " + drive + " is not in " + mountDir + " (it shows " + shown +
            "); choose the drive in Setup.";
    return;
  }
  const std::string drivePath = platform::joinPath(mountDir, driveDir);
  listed = x.files->list(drivePath);
  if (!listed) {
    x.fault = {listed.status(), drivePath};
    return;
  }
  const std::vector<platform::MountedEntry> top = std::move(*listed);
  if (!s.step()) return;
  std::string folderName = findEntry(*x.files, drivePath, top, kPalmtopFolder, true);
  if (folderName.empty()) {
    folderName = kPalmtopFolder;
    const std::string made = platform::joinPath(drivePath, folderName);
    if (platform::Status madeIt = x.files->makeDirectory(made); !madeIt) {
      x.fault = {std::move(madeIt), made};
      return;
    }
    x.notes.push_back("Made the folder \\" + folderName + " on the Psion's drive " + drive + ".");
  }
  const std::string folder = platform::joinPath(drivePath, folderName);
  if (!s.locked) {
    const platform::Result<platform::DirectoryLock::Attempt> attempt = x.files->lock(folder);
    if (!attempt) {
      x.fault = {attempt.status(), folder};
      return;
    }
    if (*attempt == platform::DirectoryLock::Attempt::HeldElsewhere) {
      x.result = TransferResult::Busy;
      x.box = "Another MerPsion (of another program directory) is working on the Psion's folder " +
              folder + "; try again when it has ended.";
      return;
    }
    s.locked = true;
  }
  if (!s.step()) return;
  s.folder = folder;

  listed = x.files->list(folder);
  if (!listed) {
    x.fault = {listed.status(), folder};
    return;
  }
  const std::vector<platform::MountedEntry> entries = std::move(*listed);
  const std::string staging = findEntry(*x.files, folder, entries, kSendStagingFolder, true);
  if (!staging.empty()) {
    const std::string path = platform::joinPath(folder, staging);
    if (platform::Status removed = x.files->removeDirectory(path); !removed) {
      x.fault = {std::move(removed), path};
      return;
    }
    x.notes.push_back("Removed the part-written files a cut transfer left on the Psion in \\" +
                      folderName + "\\" + staging + ".");
  }
  s.step();
}

// The palmtop's files of the folder with their sizes, read past any cache.
Fault listWithSizes(Exchange& x, const std::string& folder,
                    std::vector<PalmtopListing::File>& out) {
  Shared& s = *x.shared;
  const platform::Result<std::vector<platform::MountedEntry>> entries = x.files->list(folder);
  if (!entries) return {entries.status(), folder};
  for (const auto& e : *entries) {
    if (e.directory) continue;
    const std::string path = platform::joinPath(folder, e.name);
    const platform::Result<platform::MountedSize> size = x.files->size(path);
    if (!size) return {size.status(), path};
    if (size->directory) continue;
    out.push_back({e.name, size->bytes});
    if (!s.step())
      return {platform::systemFailure(std::make_error_code(std::errc::operation_canceled)), path};
  }
  return {};
}

// Copies with a step per piece; false in the fault when given up.
Fault copyWatched(Exchange& x, const std::string& from, const std::string& to,
                  std::uint64_t doneBefore) {
  Shared& s = *x.shared;
  platform::Status copied = x.files->copy(from, to, [&](std::uint64_t bytes) {
    s.done = doneBefore + bytes;
    return s.step();
  });
  if (!copied) return {std::move(copied), to};
  return {};
}

bool isSetFile(std::string_view name) {
  if (platform::matchWildcard("msg*.msg", name, true)) return true;
  for (const char* list : kSetLists)
    if (platform::equalsFolded(name, list)) return true;
  return false;
}

bool isMessageFile(std::string_view name) {
  return platform::matchWildcard("*.msg", name, true);
}
bool isListFile(std::string_view name) {
  return platform::matchWildcard("*.lst", name, true);
}

LinkRun runOf(const Exchange& x, const std::string& drive) {
  if (x.fault) return mountFaultRun(x.fault.failure, x.fault.path, drive);
  return {x.result, ""};
}

struct Context {
  std::string mountDir;
  std::string drive;
  std::chrono::seconds limit;
};

Context contextOf(const AppState& state) {
  return {state.settings.mountdir, state.settings.psiondrive, linkTimeLimit(state.settings)};
}

}  // namespace

LinkRun mountFaultRun(const platform::Status& failure, const std::string& path,
                      const std::string& drive) {
  LinkRun run;
  const std::string said = path + ": " + failure.reason();
  if (platform::isNotConnected(failure)) {
    run.result = TransferResult::NotConnected;
    run.reason = std::string(kNotConnected) + " [" + said + "]";
  } else if (platform::isNoSpace(failure)) {
    run.result = TransferResult::LinkFailed;
    run.reason = "The Psion's drive " + drive + " is full [" + said + "]";
  } else {
    run.result = TransferResult::LinkFailed;
    run.reason = said;
  }
  return run;
}

std::string secondsText(long long seconds) {
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

MountLink::MountLink() : shared_(std::make_shared<Shared>()) {}
MountLink::~MountLink() = default;

bool MountLink::canDelete(std::string_view name) const {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

namespace {

// Asks to connect, then runs work after the connection on the worker;
// shows what the exchange found before it changed anything, prints its
// notes, and gives the run.
// The mount worker beside this program; where the system has none, the
// work is done here, on the exchange's thread.
platform::Result<std::shared_ptr<platform::MountedFiles>> startMountWorker() {
  const std::string self = platform::currentProgramPath();
  const std::string program = platform::joinPath(
      self.empty() ? std::string(".")
                   : platform::pathText(std::filesystem::path(self).parent_path()),
      std::string(kMountWorkerProgram) + std::string(platform::kProgramSuffix));
  platform::Result<std::unique_ptr<platform::MountedFiles>> worker =
      platform::startMountWorker(program, {});
  if (!worker) return worker.status();
  if (*worker) return std::shared_ptr<platform::MountedFiles>(std::move(*worker));
  return std::shared_ptr<platform::MountedFiles>(platform::mountedFilesHere());
}

LinkRun exchangeWith(const std::shared_ptr<Shared>& shared, AppState& state, Ui& ui,
                     ConnectPrompt prompt, const std::function<void(Exchange&)>& work) {
  const Context c = contextOf(state);
  if (c.drive.empty()) {
    ui.messageBox("No palmtop drive is chosen for this model; choose one in Setup.", kMountTitle,
                  BoxIcon::Stop);
    return {};
  }
  if (c.mountDir.empty()) {
    ui.messageBox("No directory is set up where the Psion is mounted; set it in Setup.",
                  kMountTitle, BoxIcon::Stop);
    return {};
  }
  if (prompt == ConnectPrompt::Ask) {
    const BoxAnswer answer = ui.messageBox("Please connect your Psion", kMountTitle,
                                           BoxIcon::Information, BoxButtons::OkCancel);
    ui.yield();
    if (answer == BoxAnswer::Cancel) return {TransferResult::Cancelled, ""};
  }
  if (!shared->files) {
    platform::Result<std::shared_ptr<platform::MountedFiles>> started = startMountWorker();
    if (!started) return {TransferResult::LinkFailed, started.reason()};
    shared->files = std::move(*started);
    shared->locked = false;
  }
  auto exchange = std::make_shared<Exchange>();
  exchange->shared = shared;
  exchange->files = shared->files;
  shared->done = 0;
  shared->total = 0;
  ui.progressAmount(0, 0);
  const platform::Status answered = runWatched(ui, exchange, c.limit, [c, work](Exchange& x) {
    connect(x, c.mountDir, c.drive);
    if (x.fault || !x.box.empty() || x.shared->abandoned) return;
    work(x);
  });
  if (!answered) return {TransferResult::NotConnected, answered.reason()};
  for (const auto& note : exchange->notes) ui.printLine(note);
  if (!exchange->box.empty()) {
    if (exchange->result == TransferResult::NotConnected)
      return {TransferResult::NotConnected, exchange->box};
    ui.messageBox(exchange->box, kMountTitle, BoxIcon::Stop);
    return {
        exchange->result == TransferResult::Completed ? TransferResult::Failed : exchange->result,
        ""};
  }
  return runOf(*exchange, c.drive);
}

}  // namespace

LinkRun MountLink::replaceSet(AppState& state, Ui& ui, SetTotals& totals) {
  struct Sent {
    std::string name;
    std::uint64_t size;
  };
  std::vector<Sent> sent;
  std::uint64_t newBytes = 0;
  platform::Result<std::vector<std::string>> names =
      platform::listFiles(state.outgoingDir, "*", false);
  if (!names)
    return {TransferResult::Failed,
            "The directory " + state.outgoingDir + " could not be read: " + names.reason() + "."};
  for (auto& name : *names) {
    const std::uint64_t size =
        platform::fileSize(platform::joinPath(state.outgoingDir, name)).value_or(0);
    newBytes += size;
    sent.push_back({std::move(name), size});
  }
  // Messages first, lists last: a folder with its lists holds its messages.
  std::stable_partition(sent.begin(), sent.end(),
                        [](const Sent& s) { return !isListFile(s.name); });
  const std::string outgoing = state.outgoingDir;
  const std::string drive = state.settings.psiondrive;
  auto palmtopTotals = std::make_shared<SetTotals>();

  LinkRun run = exchangeWith(shared_, state, ui, ConnectPrompt::Ask, [=](Exchange& x) {
    Shared& s = *x.shared;
    std::vector<PalmtopListing::File> before;
    if ((x.fault = listWithSizes(x, s.folder, before))) return;
    std::uint64_t oldBytes = 0;
    for (const auto& f : before)
      if (isSetFile(f.name)) oldBytes += f.size;
    // A drive that does not tell its free space is sent to as one with
    // room; a full one fails the copy with its reason.
    const platform::Result<std::uint64_t> freeSpace = x.files->freeSpace(s.folder);
    const bool knowFree = freeSpace.ok();
    const std::uint64_t free = freeSpace.value_or(0);
    // The new set goes beside the old one where the drive has room for
    // both; else the old one goes first.
    const bool oldFirst = knowFree && free < newBytes;
    if (knowFree && free + oldBytes < newBytes) {
      x.result = TransferResult::Failed;
      x.box = "The new set (" + kilobytes(newBytes) + ") does not fit on the Psion's drive " +
              drive + " (" + kilobytes(free) + " free, " + kilobytes(free + oldBytes) +
              " with the old set gone), so nothing was sent and the Psion was left as it was. "
              "Get fewer messages, or make room on the drive.";
      return;
    }
    auto removeOld = [&]() -> bool {
      for (const auto& f : before) {
        if (!isSetFile(f.name)) continue;
        const std::string path = platform::joinPath(s.folder, f.name);
        if (platform::Status removed = x.files->remove(path);
            !removed && removed.code() != std::errc::no_such_file_or_directory) {
          x.fault = {std::move(removed), path};
          return false;
        }
        if (!s.step()) return false;
      }
      return true;
    };
    if (oldFirst) {
      x.notes.push_back("The Psion's drive " + drive + " has room for the new set (" +
                        kilobytes(newBytes) + ") only once the old one is gone: it goes first.");
      if (!removeOld()) return;
    }
    const std::string staging = platform::joinPath(s.folder, kSendStagingFolder);
    if (platform::Status made = x.files->makeDirectory(staging); !made) {
      x.fault = {std::move(made), staging};
      return;
    }
    s.total = newBytes;
    std::uint64_t done = 0;
    for (const auto& f : sent) {
      const std::string to = platform::joinPath(staging, f.name);
      if ((x.fault = copyWatched(x, platform::joinPath(outgoing, f.name), to, done))) return;
      const platform::Result<platform::MountedSize> arrived = x.files->size(to);
      if (!arrived) {
        x.fault = {arrived.status(), to};
        return;
      }
      const std::uint64_t size = arrived->bytes;
      if (size != f.size) {
        // Cut short on the way: the check below reports it; the copy stays
        // in the staging folder and the old set stays whole.
        x.notes.push_back("The copy of " + f.name + " on the Psion holds " + std::to_string(size) +
                          " of its " + std::to_string(f.size) + " bytes.");
        x.result = TransferResult::LinkFailed;
        return;
      }
      done += f.size;
    }
    if (!oldFirst && !removeOld()) return;
    for (const auto& f : sent) {
      const std::string from = platform::joinPath(staging, f.name);
      const std::string to = platform::joinPath(s.folder, f.name);
      if (platform::Status renamed = x.files->rename(from, to); !renamed) {
        x.fault = {std::move(renamed), to};
        return;
      }
      if (!s.step()) return;
    }
    if (platform::Status removed = x.files->removeDirectory(staging); !removed) {
      x.fault = {std::move(removed), staging};
      return;
    }
    std::vector<PalmtopListing::File> after;
    if ((x.fault = listWithSizes(x, s.folder, after))) return;
    std::uint64_t messages = 0, lists = 0;
    for (const auto& f : after) {
      if (isMessageFile(f.name)) messages += f.size;
      if (isListFile(f.name)) lists += f.size;
    }
    palmtopTotals->palmtopMessages = messages;
    palmtopTotals->palmtopLists = lists;
  });
  if (run.result == TransferResult::LinkFailed && run.reason.empty())
    run.reason = "A file arrived on the Psion cut short; the old set was left in place";
  totals = *palmtopTotals;
  std::uint64_t messages = 0, lists = 0;
  for (const auto& f : sent) {
    if (isMessageFile(f.name)) messages += f.size;
    if (isListFile(f.name)) lists += f.size;
  }
  totals.sentMessages = messages;
  totals.sentLists = lists;
  return run;
}

LinkRun MountLink::fetchFiles(AppState& state, Ui& ui, const std::vector<std::string>& patterns,
                              const std::string& dir, std::vector<PalmtopListing>& listings,
                              ConnectPrompt prompt) {
  auto found = std::make_shared<std::vector<PalmtopListing>>(patterns.size());
  LinkRun run = exchangeWith(shared_, state, ui, prompt, [=](Exchange& x) {
    Shared& s = *x.shared;
    // A copy that stays is written over by the link's, or its size differs
    // from the palmtop's listing and the caller says so.
    if (const platform::Status removed = removeMatching(dir, patterns); !removed)
      x.notes.push_back(removed.reason());
    std::vector<PalmtopListing::File> files;
    if ((x.fault = listWithSizes(x, s.folder, files))) return;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      PalmtopListing& listing = (*found)[i];
      listing.total = 0;
      listing.count = 0;
      for (const auto& f : files) {
        if (!platform::matchWildcard(patterns[i], f.name, true)) continue;
        listing.files.push_back(f);
        *listing.total += f.size;
        ++*listing.count;
        total += f.size;
      }
    }
    s.total = total;
    std::uint64_t done = 0;
    for (const auto& listing : *found) {
      for (const auto& f : listing.files) {
        const std::string from = platform::joinPath(s.folder, f.name);
        if (Fault fault = copyWatched(x, from, platform::joinPath(dir, f.name), done)) {
          // The palmtop's path where the palmtop went away.
          if (platform::isNotConnected(fault.failure)) fault.path = from;
          x.fault = std::move(fault);
          return;
        }
        done += f.size;
      }
    }
  });
  listings = *found;
  return run;
}

LinkRun MountLink::deleteFiles(AppState& state, Ui& ui, const std::vector<std::string>& names,
                               ConnectPrompt prompt) {
  return exchangeWith(shared_, state, ui, prompt, [=](Exchange& x) {
    Shared& s = *x.shared;
    for (const auto& name : names) {
      const std::string path = platform::joinPath(s.folder, name);
      if (platform::Status removed = x.files->remove(path);
          !removed && removed.code() != std::errc::no_such_file_or_directory) {
        x.fault = {std::move(removed), path};
        return;
      }
      if (!s.step()) return;
    }
    // Gone, as the palmtop lists its folder now.
    const platform::Result<std::vector<platform::MountedEntry>> entries = x.files->list(s.folder);
    if (!entries) {
      x.fault = {entries.status(), s.folder};
      return;
    }
    for (const auto& name : names) {
      if (!findEntry(*x.files, s.folder, *entries, name, false).empty()) {
        x.result = TransferResult::LinkFailed;
        x.notes.push_back("The Psion still lists " + name + " after its deletion.");
      }
    }
  });
}

}  // namespace merpsion
