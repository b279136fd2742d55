#include "replies/load_replies.h"

#include <optional>
#include <stdexcept>

#include "platform/files.h"
#include "platform/paths.h"
#include "replies/reply_file.h"

// Never losing or doubling a reply.
//
// A reply is in exactly one place at any moment: a file in the incoming
// directory or a record of Outgoing. The record is committed before the file
// is deleted, so an interruption between the two would leave the reply in
// both places, and the next run would store it a second time. To close that
// gap without a table of our own (the store belongs to the offline reader),
// the file is renamed just before its record is saved, to
//   <reply name>.<Message-ID timestamp>.loading
// which no longer matches rep*.rep. Such a name therefore says: "this reply
// may or may not be stored". At the start of every run each such file is
// settled: when Outgoing holds a record with the file's To, Subject and
// Message whose Message-ID begins with that timestamp, the record was
// committed and the file is deleted; otherwise the reply is loaded now. The
// timestamps of one run strictly increase and every run starts after the
// newest one in Outgoing, so no two of our records share a timestamp and two
// equal replies never stand for each other. A store error before the commit
// gives the file its own name back.

namespace merpsion {

namespace {

constexpr std::string_view kTitle = "Load replies";
constexpr std::string_view kReplyPattern = "rep*.rep";
constexpr std::string_view kLoadingPattern = "rep*.rep.??????????????.loading";
constexpr std::string_view kLoadingSuffix = ".loading";
constexpr std::size_t kStampSize = 14;

std::string loadingName(const std::string& replyName, const std::string& stamp) {
  return replyName + "." + stamp + std::string(kLoadingSuffix);
}

struct LoadingName {
  std::string replyName;
  std::string stamp;
};

std::optional<LoadingName> parseLoadingName(const std::string& name) {
  const std::size_t tail = 1 + kStampSize + kLoadingSuffix.size();
  if (name.size() <= tail) return std::nullopt;
  const std::string stamp = name.substr(name.size() - tail + 1, kStampSize);
  for (char c : stamp)
    if (c < '0' || c > '9') return std::nullopt;
  return LoadingName{name.substr(0, name.size() - tail), stamp};
}

// Gives a file that was not stored its reply name back, unless a newer reply
// of that name arrived meanwhile (then the next run settles it).
void giveNameBack(const ReplyLoadRun& run, const std::string& path, const std::string& replyName) {
  const std::string own = platform::joinPath(run.state.incomingDir, replyName);
  if (own != path) platform::renameFile(path, own);
}

// Thrown to stop the run after its one message box was shown.
struct RunStopped {};

void stop(Ui& ui, const std::string& text) {
  ui.messageBox(text, kTitle, BoxIcon::Stop);
  throw RunStopped{};
}

std::string staysText(const std::string& path) {
  return " The reply file " + path +
         " and the reply files after it stay in the incoming directory.";
}

// Loads one reply and deletes its file, or shows why the run stops.
void loadAndDelete(ReplyLoadRun& run, const std::string& path, const std::string& replyName) {
  ReplyFileResult result;
  try {
    result = loadReplyFile(run, path, replyName);
  } catch (const store::StoreError& e) {
    stop(run.ui, "The reply file " + path + " was not stored. " + e.what() + staysText(path));
  } catch (const std::runtime_error& e) {
    stop(run.ui, e.what() + staysText(path));
  }
  switch (result.kind) {
    case ReplyFileResult::Kind::Unreadable:
      run.ui.printLine(replyName + " is not loaded: it cannot be read.");
      return;
    case ReplyFileResult::Kind::TooFewLines:
      run.ui.printLine(replyName + " is not loaded: it has fewer than three lines.");
      return;
    case ReplyFileResult::Kind::Saved:
      break;
  }
  if (!platform::removeFile(result.savedPath))
    stop(run.ui, "The reply " + replyName + " is stored, but its file " + result.savedPath +
                     " could not be deleted: " + platform::lastErrorReason() +
                     ". The next load deletes it without storing it again.");
}

// Settles the files left under their "being loaded" name by a run that was
// interrupted: deleted when their record is in Outgoing, else loaded now.
void settleInterruptedLoads(ReplyLoadRun& run) {
  const std::string& dir = run.state.incomingDir;
  for (const std::string& name : platform::listFiles(dir, kLoadingPattern, true)) {
    const auto loading = parseLoadingName(name);
    if (!loading) continue;
    const std::string path = platform::joinPath(dir, name);
    const auto bytes = platform::readFile(path);
    if (!bytes) {
      run.ui.printLine(loading->replyName + " is not loaded: it cannot be read.");
      continue;
    }
    const auto reply = parseReplyFile(*bytes);
    if (!reply) {  // never stored, as only a whole reply is renamed; the listing reports it
      giveNameBack(run, path, loading->replyName);
      continue;
    }
    bool stored = false;
    try {
      stored = run.writer.holds(reply->to, reply->subject, reply->message,
                                "Message-ID: <" + loading->stamp);
    } catch (const store::StoreError& e) {
      stop(run.ui, "The reply file " + path + " could not be checked against the store. " +
                       e.what() + staysText(path));
    }
    if (!stored) {
      loadAndDelete(run, path, loading->replyName);
    } else if (platform::removeFile(path)) {
      run.ui.printLine(loading->replyName + " was stored already; its leftover file is deleted.");
    } else {
      stop(run.ui, "The reply " + loading->replyName + " is stored, but its file " + path +
                       " could not be deleted: " + platform::lastErrorReason() + ".");
    }
  }
}

}  // namespace

ReplyFileResult loadReplyFile(ReplyLoadRun& run, const std::string& path,
                              const std::string& replyName) {
  const auto bytes = platform::readFile(path);
  if (!bytes) return {ReplyFileResult::Kind::Unreadable, {}};
  const auto reply = parseReplyFile(*bytes);
  if (!reply) return {ReplyFileResult::Kind::TooFewLines, {}};

  const SenderIdentity& sender = run.state.sender;
  OutgoingRecord record;
  record.to = reply->to;
  record.subject = reply->subject;
  record.message = reply->message;
  record.from = "From: " + sender.fromText + "\r\n";
  record.date = makeOutgoingHeaders(sender, *run.state.clock, run.sequence);
  record.mail = reply->mail;
  record.keep = reply->mail && sender.keepMail;

  run.ui.yield();

  const std::string loadingPath = platform::joinPath(
      run.state.incomingDir, loadingName(replyName, run.sequence.lastTimestamp()));
  if (loadingPath != path && !platform::renameFile(path, loadingPath))
    throw std::runtime_error("The reply file " + path + " could not be renamed to " + loadingPath +
                             " while it is stored: " + platform::lastErrorReason() + ".");
  try {
    run.writer.add(record);
  } catch (const store::StoreError&) {
    giveNameBack(run, loadingPath, replyName);
    throw;
  }
  return {ReplyFileResult::Kind::Saved, loadingPath};
}

Outcome loadReplies(AppState& state, Ui& ui) {
  if (store::isReadOnlyStore(state.storePath)) {
    ui.messageBox(store::readOnlyStoreText(state.storePath), kTitle, BoxIcon::Stop);
    return Outcome::Problem;
  }
  std::optional<OutgoingWriter> writer;
  MessageIdSequence sequence;
  try {
    writer.emplace(state.storePath, state.storeBusyTimeoutMs);
    if (const auto newest = parseTimestamp(writer->newestMessageIdStamp()))
      sequence.startAfter(*newest);
  } catch (const store::StoreError& e) {
    ui.messageBox(std::string(e.what()) + " No reply was loaded.", kTitle, BoxIcon::Stop);
    return Outcome::Problem;
  }

  ui.clearProgress();
  ui.printLine("");
  ui.printLine("Loading messages into database...");

  if (messageIdDomain(state.sender.address).empty()) {
    ui.messageBox("The sender address in the message store (\"" + state.sender.address +
                      "\", Data02 of the first \"INI Info\" record) has no \"@\", so no reply "
                      "could get a valid Message-ID; no reply was loaded.",
                  kTitle, BoxIcon::Stop);
    return Outcome::Problem;
  }

  ReplyLoadRun run{state, ui, *writer, sequence};
  try {
    settleInterruptedLoads(run);
    for (const std::string& name : platform::listFiles(state.incomingDir, kReplyPattern, true))
      loadAndDelete(run, platform::joinPath(state.incomingDir, name), name);
  } catch (const RunStopped&) {
    return Outcome::Problem;
  }
  writer.reset();

  ui.printLine("");
  ui.printLine("Load complete");
  return Outcome::Done;
}

}  // namespace merpsion
