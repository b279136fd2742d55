// SPDX-License-Identifier: GPL-3.0-or-later
#include "replies/load_replies.h"

#include <cstdio>
#include <map>
#include <stdexcept>

#include "app/long_step.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "replies/outgoing_headers.h"
#include "replies/outgoing_writer.h"
#include "replies/reply_file.h"

// Never losing or doubling a reply.
//
// A reply is in exactly one place at any moment: a file in the incoming
// directory or a record of Outgoing. The record is committed before the file
// is deleted, so an interruption between the two would leave the reply in
// both places, and the next run would store it a second time. To close that
// gap without a table of our own (the store belongs to the offline reader),
// the files of a batch are renamed before their records are saved, to
//   <reply name>.<Message-ID key>.loading
// which no longer matches rep*.rep. Such a name therefore says: "this reply
// may or may not be stored". At the start of every run each such file is
// settled: when Outgoing holds a record with the file's To, Subject and
// Message whose Message-ID has that key, the record was committed and the
// file is deleted; otherwise the reply is loaded now. The key is the ID's
// timestamp (the local time of the load) with the number its serial got to
// keep it apart from every ID of this run and of Outgoing, so no two of our
// records share a key and two equal replies never stand for each other. The
// records of a batch are saved in one transaction, all or none; a batch the
// store refused gives its files their own names back.

namespace merpsion {

namespace {

constexpr std::string_view kTitle = "Load replies";
constexpr std::string_view kReplyPattern = "rep*.rep";
constexpr std::string_view kLoadingPattern = "rep*.rep.??????????????*.loading";
constexpr std::string_view kLoadingSuffix = ".loading";
constexpr std::size_t kStampSize = 14;
// The longest file name the systems take, in bytes.
constexpr std::size_t kMaxFileName = 255;
// Replies saved in one transaction: few commits, and a bounded amount of
// text held at once.
constexpr std::size_t kBatchSize = 4000;
constexpr std::size_t kBatchBytes = 64 * 1024 * 1024;

// A reply file on its way into the store.
struct Pending {
  std::string path;       // where it is now
  std::string replyName;  // its rep*.rep name
};

struct Prepared {
  Pending file;
  std::string loadingPath;
};

// How many of a batch's stored files were deleted, from the first, and why
// the next one could not be.
struct Deleted {
  std::size_t count = 0;
  std::string reason;
};

// One loading run: what its steps share.
struct Run {
  AppState& state;
  Ui& ui;
  OutgoingWriter& writer;
  MessageIdSequence sequence;
  LoadResult result;
  std::size_t total = 0;  // reply files of this run

  void leave(const std::string& replyName, const std::string& why) {
    ui.printLine(replyName + " is not loaded: " + why + ".");
  }
};

// A free name rep<number>.rep in dir for a reply whose own name is too long
// to take its "being loaded" name; "" when none of the first million is free.
std::string freeShortName(const std::string& dir) {
  for (int n = 1; n < 1000000; ++n) {
    char name[24];
    std::snprintf(name, sizeof name, "rep%05d.rep", n);
    if (platform::entryKind(platform::joinPath(dir, name)) != platform::EntryKind::None) continue;
    const auto loading = platform::listFiles(dir, std::string(name) + ".*.loading", true);
    // A directory that cannot be read offers no name known to be free: the
    // reply stays under its long name, told as left.
    if (!loading) return {};
    if (loading->empty()) return name;
  }
  return {};
}

std::string staysText(const std::string& path) {
  return " The reply file " + path +
         " and the reply files after it stay in the incoming directory.";
}

// Gives a file that was not stored its reply name back, unless a newer reply
// of that name arrived meanwhile or the rename fails: the file then keeps its
// "being loaded" name, and the next run settles it (loads it, or deletes it
// when its record is stored), so nothing is lost or stored twice.
void giveNameBack(const Run& run, const std::string& path, const std::string& replyName) {
  const std::string own = platform::joinPath(run.state.incomingDir, replyName);
  if (own != path) (void)platform::renameFile(path, own);
}

// Saves the records of a batch, whose files have their "being loaded" names,
// in one transaction, then deletes the files; a record the store refused
// gives its file, and those after it, their own names back. A failure (the
// sentence to show) stops the run.
platform::Status saveBatch(Run& run, std::vector<OutgoingRecord>& records,
                           std::vector<Prepared>& prepared);

// Stores the files in batches: reads each file and makes its record, renames
// it to its "being loaded" name; each batch is saved whole. A failure (the
// sentence to show) stopped the run.
platform::Status loadFiles(Run& run, const std::vector<Pending>& files) {
  std::vector<OutgoingRecord> records;
  std::vector<Prepared> prepared;
  std::size_t bytesHeld = 0;
  const SenderIdentity& sender = run.state.sender;
  for (Pending file : files) {
    const auto bytes = platform::readFile(file.path);
    if (!bytes) {
      run.leave(file.replyName, "it cannot be read");
      continue;
    }
    auto reply = parseReplyFile(*bytes);
    if (!reply) {
      giveNameBack(run, file.path, file.replyName);
      run.leave(file.replyName, "it has fewer than three lines");
      continue;
    }
    OutgoingRecord record;
    record.to = std::move(reply->to);
    record.subject = std::move(reply->subject);
    record.message = std::move(reply->message);
    record.from = "From: " + sender.fromText + "\r\n";
    record.date = makeOutgoingHeaders(sender, *run.state.clock, run.sequence);
    record.mail = reply->mail;
    record.keep = reply->mail && sender.keepMail;
    // A name too long to take the "being loaded" tail is set aside for a
    // short one first; the reply is stored under it as under its own.
    if (loadingName(file.replyName, run.sequence.lastKey()).size() > kMaxFileName) {
      const std::string shortName = freeShortName(run.state.incomingDir);
      const std::string shortPath = platform::joinPath(run.state.incomingDir, shortName);
      const platform::Status renamed =
          shortName.empty() ? platform::Status() : platform::renameFile(file.path, shortPath);
      if (shortName.empty() || !renamed) {
        run.leave(file.replyName.substr(0, 40) + "... (" + std::to_string(file.replyName.size()) +
                      " bytes long)",
                  "its name is too long to be stored under, and it could not be renamed to a "
                  "shorter one" +
                      (shortName.empty() ? std::string() : ": " + renamed.reason()));
        continue;
      }
      run.ui.printLine("The reply " + file.replyName + " is loaded as " + shortName +
                       ": its name is too long to be stored under.");
      file = {shortPath, shortName};
    }
    const std::string loadingPath = platform::joinPath(
        run.state.incomingDir, loadingName(file.replyName, run.sequence.lastKey()));
    if (const platform::Status renamed = loadingPath == file.path
                                             ? platform::Status()
                                             : platform::renameFile(file.path, loadingPath);
        !renamed) {
      const std::string& reason = renamed.reason();
      for (const auto& p : prepared) {
        giveNameBack(run, p.loadingPath, p.file.replyName);
        run.ui.yield();
      }
      return platform::failure("The reply file " + file.path + " could not be renamed to " +
                               loadingPath + " while it is stored: " + reason + "." +
                               staysText(file.path));
    }
    bytesHeld += bytes->size();
    records.push_back(std::move(record));
    prepared.push_back({file, loadingPath});
    run.ui.yield();
    if (records.size() >= kBatchSize || bytesHeld >= kBatchBytes) {
      if (const platform::Status saved = saveBatch(run, records, prepared); !saved) return saved;
      bytesHeld = 0;
    }
  }
  return saveBatch(run, records, prepared);
}

platform::Status saveBatch(Run& run, std::vector<OutgoingRecord>& records,
                           std::vector<Prepared>& prepared) {
  if (records.empty()) return {};
  const std::size_t before = run.result.loaded;
  const OutgoingWriter::Saved result = run.writer.addAll(records, run.ui, [&](std::size_t added) {
    run.ui.progressAmount(before + added, run.total);
    if ((added & 0x3f) == 0) run.ui.yield();
  });
  const std::size_t saved = result.count;
  for (std::size_t i = saved; i < prepared.size(); ++i) {
    giveNameBack(run, prepared[i].loadingPath, prepared[i].file.replyName);
    run.ui.yield();
  }
  // The stored replies' files go in one long step, the window answering
  // meanwhile; the step touches only these paths, and stops at the first
  // file that stays (its reason taken on the step's own thread).
  const Deleted deleted = runLongStep(run.ui, [&prepared, saved] {
    for (std::size_t i = 0; i < saved; ++i)
      if (const platform::Status removed = platform::removeFile(prepared[i].loadingPath); !removed)
        return Deleted{i, removed.reason()};
    return Deleted{saved, {}};
  });
  run.result.loaded += deleted.count;
  if (deleted.count < saved) {
    const Prepared& kept = prepared[deleted.count];
    return platform::failure("The reply " + kept.file.replyName + " is stored, but its file " +
                             kept.loadingPath + " could not be deleted: " + deleted.reason +
                             ". The next load deletes it without storing it again.");
  }
  if (!result.status) {
    const std::string path = platform::joinPath(
        run.state.incomingDir, prepared[std::min(saved, prepared.size() - 1)].file.replyName);
    return platform::failure("The reply file " + path + " was not stored. " +
                             result.status.reason() + staysText(path));
  }
  records.clear();
  prepared.clear();
  run.ui.progressAmount(run.result.loaded, run.total);
  return {};
}

// Settles the files left under their "being loaded" name by a run that was
// interrupted: deleted when their record is in Outgoing; the others are
// returned, to be loaded now. A failure (the sentence to show) stops the run.
platform::Result<std::vector<Pending>> settleInterruptedLoads(Run& run) {
  const std::string& dir = run.state.incomingDir;
  std::vector<Pending> unsaved;
  std::map<std::string, OutgoingText> byStamp;
  std::map<std::string, Pending> fileByStamp;
  const platform::Result<std::vector<std::string>> names =
      platform::listFiles(dir, kLoadingPattern, true);
  if (!names)
    return platform::failure("The directory " + dir + " could not be read: " + names.reason() +
                             ". No reply was loaded.");
  for (const std::string& name : *names) {
    const auto loading = parseLoadingName(name);
    if (!loading) continue;
    const std::string path = platform::joinPath(dir, name);
    const auto bytes = platform::readFile(path);
    if (!bytes) {
      run.leave(loading->replyName, "it cannot be read");
      continue;
    }
    auto reply = parseReplyFile(*bytes);
    // Never stored, as only a whole reply is renamed; loading it again
    // reports it.
    if (!reply || fileByStamp.count(loading->key)) {
      unsaved.push_back({path, loading->replyName});
      continue;
    }
    byStamp.emplace(loading->key, OutgoingText{std::move(reply->to), std::move(reply->subject),
                                               std::move(reply->message)});
    fileByStamp.emplace(loading->key, Pending{path, loading->replyName});
  }
  const platform::Result<std::vector<std::string>> held =
      run.writer.held(byStamp, [&] { run.ui.yield(); });
  if (!held)
    return platform::failure(
        std::string("The replies left by an interrupted load could not be checked against "
                    "the store. ") +
        held.reason() + " Their files stay in the incoming directory.");
  for (const auto& stamp : *held) {
    const Pending& file = fileByStamp.at(stamp);
    if (const platform::Status removed = platform::removeFile(file.path); !removed)
      return platform::failure("The reply " + file.replyName + " is stored, but its file " +
                               file.path + " could not be deleted: " + removed.reason() + ".");
    run.ui.printLine(file.replyName + " was stored already; its leftover file is deleted.");
    fileByStamp.erase(stamp);
  }
  for (auto& [stamp, file] : fileByStamp) unsaved.push_back(std::move(file));
  return unsaved;
}

// The reply files the incoming directory still holds, by reply name.
// A failure (the system's reason) when the directory cannot be read.
platform::Result<std::vector<std::string>> leftFiles(const std::string& dir) {
  platform::Result<std::vector<std::string>> left = platform::listFiles(dir, kReplyPattern, true);
  const platform::Result<std::vector<std::string>> loadings =
      platform::listFiles(dir, kLoadingPattern, true);
  if (!left) return left;
  if (!loadings) return loadings.status();
  for (const std::string& name : *loadings)
    if (const auto loading = parseLoadingName(name)) left->push_back(loading->replyName);
  return left;
}

// The replies left after a failure already shown; a directory that cannot
// be read names none, as the failure said the replies stay.
std::vector<std::string> leftAfterFailure(const std::string& dir) {
  return leftFiles(dir).value_or({});
}

// Why the sender identity has no address with "@": the store's own reason
// when it cannot be read, else what it holds.
std::string identityFault(const AppState& state) {
  const std::string& address = state.sender.address;
  if (!address.empty())
    return "The sender address in the message store (\"" + address +
           "\", Data02 of the first \"INI Info\" record) has no \"@\"";
  auto unreadable = [](const platform::Status& failure) {
    std::string text = failure.reason();
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    return "The sender identity could not be read: " + text;
  };
  platform::Result<std::unique_ptr<store::Database>> opened =
      store::Database::open(state.storePath, state.storeBusyTimeoutMs);
  if (!opened) return unreadable(opened.status());
  const store::Database& db = **opened;
  const platform::Result<store::TablePresence> has = db.hasTable(store::kIniInfo);
  if (!has) return unreadable(has.status());
  if (*has == store::TablePresence::Absent)
    return "The message store " + state.storePath + " has no \"INI Info\" table";
  bool any = false;
  const platform::Status scanned =
      db.scan(store::kIniInfo, {"Data02"}, [&](const store::ScannedRecord&) {
        any = true;
        return false;
      });
  if (!scanned) return unreadable(scanned);
  if (!any) return "The \"INI Info\" table of " + state.storePath + " has no records";
  return "The sender address in the message store (Data02 of the first \"INI Info\" record) "
         "is empty";
}

}  // namespace

std::string loadingName(std::string_view replyName, std::string_view key) {
  return std::string(replyName) + "." + std::string(key) + std::string(kLoadingSuffix);
}

std::optional<LoadingName> parseLoadingName(std::string_view name) {
  if (!name.ends_with(kLoadingSuffix)) return std::nullopt;
  name.remove_suffix(kLoadingSuffix.size());
  // The key: 14 digits, perhaps "-" and the serial's number.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view key = name.substr(dot + 1);
  if (key.size() < kStampSize) return std::nullopt;
  for (std::size_t i = 0; i < kStampSize; ++i)
    if (key[i] < '0' || key[i] > '9') return std::nullopt;
  if (key.size() > kStampSize) {
    const std::string_view number = key.substr(kStampSize + 1);
    if (key[kStampSize] != '-' || number.empty() || number.size() > 19 || number.front() == '0' ||
        number.find_first_not_of("0123456789") != std::string_view::npos)
      return std::nullopt;
  }
  return LoadingName{std::string(name.substr(0, dot)), std::string(key)};
}

LoadResult loadRepliesWithCounts(AppState& state, Ui& ui) {
  LoadResult failed;
  if (store::isReadOnlyStore(state.storePath)) {
    ui.messageBox(store::readOnlyStoreText(state.storePath), kTitle, BoxIcon::Stop);
    failed.left = leftAfterFailure(state.incomingDir);
    return failed;
  }
  auto refused = [&](const platform::Status& failure) {
    ui.messageBox(failure.reason() + " No reply was loaded.", kTitle, BoxIcon::Stop);
    failed.left = leftAfterFailure(state.incomingDir);
    return failed;
  };
  platform::Result<std::unique_ptr<OutgoingWriter>> opened =
      OutgoingWriter::open(state.storePath, state.storeBusyTimeoutMs);
  if (!opened) return refused(opened.status());
  std::unique_ptr<OutgoingWriter> writer = std::move(*opened);
  MessageIdSequence sequence;
  platform::Result<std::vector<std::string>> ids = writer->messageIds([&ui] { ui.yield(); });
  if (!ids) return refused(ids.status());
  for (std::string& id : *ids) sequence.take(std::move(id));

  ui.clearProgress();
  ui.printLine("");
  ui.printLine("Loading messages into database...");

  // Start-up may not have read the identity (the store was locked then, or
  // its directory was set later in Setup): read it again before refusing.
  if (messageIdDomain(state.sender.address).empty()) loadSenderIdentity(state);
  if (messageIdDomain(state.sender.address).empty()) {
    ui.messageBox(
        identityFault(state) + ", so no reply could get a valid Message-ID; no reply was loaded.",
        kTitle, BoxIcon::Stop);
    failed.left = leftAfterFailure(state.incomingDir);
    return failed;
  }

  Run run{state, ui, *writer, sequence, {}};
  run.result.ran = true;
  platform::Result<std::vector<Pending>> settled = settleInterruptedLoads(run);
  platform::Status loaded = settled.status();
  if (settled) {
    std::vector<Pending>& files = *settled;
    const platform::Result<std::vector<std::string>> names =
        platform::listFiles(state.incomingDir, kReplyPattern, true);
    if (names) {
      for (const std::string& name : *names)
        files.push_back({platform::joinPath(state.incomingDir, name), name});
      run.total = files.size();
      loaded = loadFiles(run, files);
    } else {
      loaded = platform::failure("The directory " + state.incomingDir + " could not be read: " +
                                 names.reason() + ". No reply was loaded.");
    }
  }
  if (!loaded) {
    ui.messageBox(loaded.reason(), kTitle, BoxIcon::Stop);
    run.result.left = leftAfterFailure(state.incomingDir);
    run.result.outcome = Outcome::Problem;
    return run.result;
  }
  writer.reset();

  ui.printLine("");
  ui.printLine("Load complete");
  platform::Result<std::vector<std::string>> left = leftFiles(state.incomingDir);
  if (!left) {
    ui.printProblem("The directory " + state.incomingDir + " could not be read: " + left.reason() +
                    "; which replies stay in it is not known.");
    run.result.outcome = Outcome::Problem;
    return run.result;
  }
  run.result.left = std::move(*left);
  run.result.outcome = run.result.left.empty() ? Outcome::Done : Outcome::Problem;
  return run.result;
}

std::string loadedLine(const LoadResult& result) {
  std::string line =
      std::to_string(result.loaded) + (result.loaded == 1 ? " reply" : " replies") + " loaded";
  if (!result.left.empty()) {
    line += ", " + std::to_string(result.left.size()) + " left in frompsi (";
    for (std::size_t i = 0; i < result.left.size(); ++i) line += (i ? ", " : "") + result.left[i];
    line += ")";
  }
  return line;
}

Outcome loadReplies(AppState& state, Ui& ui) {
  const LoadResult result = loadRepliesWithCounts(state, ui);
  if (result.ran) {
    if (result.left.empty())
      ui.printLine(loadedLine(result));
    else
      ui.printProblem(loadedLine(result));
  }
  return result.outcome;
}

}  // namespace merpsion
