// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/rcom_runner.h"

#include <memory>
#include <thread>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace merpsion {

namespace {

// The cast keeps bytes from 0x80 up, such as those of a UTF-8 name, from being negative where char
// is signed and so counting as below 0x20. A NUL inside the view is found too, since its length
// ends the loop and not a terminator.
bool hasControlCharacter(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

// Sets a flag for the life of a run.
class RunningMark {
 public:
  // The destructor clears the flag on every return of transfer, and also when an exception passes
  // through it.
  explicit RunningMark(bool& flag) : flag_(flag) { flag_ = true; }
  ~RunningMark() { flag_ = false; }
  // A copy would clear the flag when it died, while the run still went on.
  RunningMark(const RunningMark&) = delete;
  RunningMark& operator=(const RunningMark&) = delete;

 private:
  bool& flag_;
};

// The link program with a time limit: once the limit has passed it counts as
// ended, and is ended. It gives no end notifier, so that a waiting window
// looks now and then and sees the limit pass.
class LimitedChild final : public platform::ChildProcess {
 public:
  // The limit counts from construction, so this is made once the program has started. The steady
  // clock does not jump when the system time is set.
  LimitedChild(platform::ChildProcess& child, std::chrono::seconds limit)
      : child_(child), deadline_(std::chrono::steady_clock::now() + limit) {}
  // The child is asked before the clock, so a program that ended by itself is not called timed
  // out, even when it is first looked at after the deadline. Past the deadline this call is what
  // ends the program, with two seconds of grace.
  bool finished() override {
    if (child_.finished()) return true;
    if (std::chrono::steady_clock::now() < deadline_) return false;
    timedOut_ = true;
    child_.terminate(std::chrono::seconds(2));
    return true;
  }
  // Polls through finished() because child_.wait() knows nothing of the deadline; it is called
  // last, for the exit status.
  int wait() override {
    while (!finished()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return child_.wait();
  }
  int exitNotifier() const override { return -1; }
  // Ending the program from outside does not set timedOut_, so it does not by itself turn the run
  // into NotConnected.
  int terminate(std::chrono::milliseconds grace) override { return child_.terminate(grace); }
  bool timedOut() const { return timedOut_; }

 private:
  // Not owned: the child must outlive this wrapper.
  platform::ChildProcess& child_;
  std::chrono::steady_clock::time_point deadline_;
  bool timedOut_ = false;
};

// The lines of what a program said, joined by "; ", blanks trimmed.
std::string joinedLines(std::string_view text) {
  // For example "  no port \r\n\r\n\tgiving up" gives "no port; giving up".
  std::string out;
  platform::LineReader lines(text);
  while (lines.more()) {
    std::string_view line = platform::withoutTrailingCr(lines.nextRaw());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    // Skipped before the separator is added, so blank lines leave no empty parts between two "; ".
    if (line.empty()) continue;
    if (!out.empty()) out += "; ";
    out += line;
    // Tested after a whole line has been added, so a line is not cut in the middle and the text
    // can pass 2000 by the length of its last line.
    if (out.size() > 2000) {
      out += " ...";
      break;
    }
  }
  return out;
}

}  // namespace

// The time limit comes first: after it the exit status only tells how the program took being
// ended.
std::string RcomRunner::lastReason() const {
  if (timedOut_)
    return "RCOM did not end within " + std::to_string(lastLimit_.count()) +
           (lastLimit_.count() == 1 ? " second" : " seconds") +
           " and was ended: the Psion did not answer (is it switched on and the cable in?)";
  std::string reason = linkEndReason(lastExitStatus_);
  if (!lastErrorOutput_.empty()) reason += ": " + lastErrorOutput_;
  return reason;
}

const char* rcomProgramName() {
  // Static, so the pointer handed out stays valid for the callers; the two functions below do the
  // same.
  static const std::string name = "rcom" + std::string(platform::kProgramSuffix);
  return name.c_str();
}

const char* rcomStandInName() {
  static const std::string name = "merpsion-rcom" + std::string(platform::kProgramSuffix);
  return name.c_str();
}

const char* rcomBrowsePattern() {
  static const std::string pattern = "*rcom" + std::string(platform::kProgramSuffix);
  return pattern.c_str();
}

// RCOM's own name wins when both files are there, and also when neither is, so that the "not
// found" box names it.
std::string rcomProgramPath(const std::string& rcomdir) {
  const std::string own = rcomdir + platform::kSeparator + rcomProgramName();
  const std::string standIn = rcomdir + platform::kSeparator + rcomStandInName();
  if (!platform::isRegularFile(own) && platform::isRegularFile(standIn)) return standIn;
  return own;
}

// The loop runs on after a match, which is what makes the last line win. In "subst = n: REM::M:"
// index 8 holds n and index 16 holds M.
std::optional<char> pcDriveLetter(std::string_view rcomIni, std::string_view psionDrive) {
  std::optional<char> letter;
  platform::LineReader lines(rcomIni);
  while (lines.more()) {
    const std::string_view line = platform::withoutTrailingCr(lines.nextRaw());
    // The length test makes the indexes 8 and 16 below valid.
    if (line.size() < 17 || !platform::startsWithAsciiFolded(line, "subst")) continue;
    if (psionDrive.size() == 1 && line[16] == psionDrive[0]) letter = line[8];
  }
  return letter;
}

// A double quote would end the quoting that commandPath adds, and a line break would begin a
// second command. An empty path passes.
bool isWritablePath(std::string_view path) {
  return path.find('"') == std::string_view::npos && !hasControlCharacter(path);
}

// Nothing is escaped here, so the path must have passed isWritablePath.
std::string commandPath(const std::string& path) {
  if (path.find_first_of(" >") == std::string::npos) return path;
  return "\"" + path + "\"";
}

bool isDeletableName(std::string_view name) {
  return !name.empty() && isWritablePath(name) &&
         name.find_first_of("*?\\/") == std::string_view::npos;
}

// 143 gives "signal 15"; 128 itself still counts as an exit status.
std::string linkEndReason(int exitStatus) {
  if (exitStatus > 128) return "RCOM was ended by signal " + std::to_string(exitStatus - 128);
  return "RCOM ended with exit status " + std::to_string(exitStatus);
}

LinkRun RcomRunner::runRcomTransfer(AppState& state, Ui& ui, const CommandBuilder& commands,
                                    ConnectPrompt prompt, std::chrono::seconds limit) {
  LinkRun run;
  run.result = transfer(state, ui, commands, prompt, limit);
  // The other results get no reason: lastReason tells of the last started program, which for Busy
  // or NotFound would not be this call's.
  if (run.result == TransferResult::LinkFailed || run.result == TransferResult::NotConnected)
    run.reason = lastReason();
  return run;
}

TransferResult RcomRunner::transfer(AppState& state, Ui& ui, const CommandBuilder& commands,
                                    ConnectPrompt prompt, std::chrono::seconds limit) {
  // Tested before the mark is made: a refused call's mark would otherwise clear the flag of the
  // run still going on.
  if (running_) {
    ui.messageBox("A transfer through RCOM is already running; wait until it has ended.",
                  kRcomTitle, BoxIcon::Exclamation);
    return TransferResult::Busy;
  }
  // Needs a name: an unnamed object would die at the end of this statement and clear the flag at
  // once.
  RunningMark mark(running_);

  const std::string program = rcomProgramPath(state.settings.rcomdir);
  if (!platform::isRegularFile(program)) {
    ui.messageBox("RCOM not found: " + program, kRcomTitle, BoxIcon::Exclamation);
    return TransferResult::NotFound;
  }

  const std::string commandFile = platform::joinPath(state.workDir, kCommandFileName);
  // All four are checked whatever the commands use; workDir also covers the command file and the
  // error file, whose own names are fixed.
  const std::string* paths[] = {&program, &state.workDir, &state.outgoingDir, &state.incomingDir};
  for (const std::string* path : paths) {
    if (!isWritablePath(*path)) {
      ui.messageBox("The path " + *path +
                        " holds a double quote or a control character, so it cannot be written "
                        "into the RCOM command file; move the program to a plain directory.",
                    kRcomTitle, BoxIcon::Stop);
      return TransferResult::Failed;
    }
  }

  // A chosen drive that rcom.ini does not map would be reached under another
  // drive's letter: the export would go to the wrong drive of the palmtop.
  // Without a readable rcom.ini the link program's own name "m" is used.
  const std::string& psionDrive = state.settings.psiondrive;
  const std::string iniPath = platform::joinPath(state.settings.rcomdir, "rcom.ini");
  const platform::Result<std::string> rcomIni = platform::readFile(iniPath);
  std::optional<char> found = kDefaultPcDrive;
  // A readable rcom.ini replaces the default even when it gives nothing, so "m" is left only when
  // the file could not be read.
  if (rcomIni) found = pcDriveLetter(*rcomIni, psionDrive);
  if (!found) {
    ui.messageBox(psionDrive.empty()
                      ? "No palmtop drive is chosen for this model; choose one in Setup."
                      : "The palmtop drive " + psionDrive + ": has no subst line in " + iniPath +
                            " (such as subst = m: REM::" + psionDrive +
                            ":), so RCOM would reach another drive; add one, or choose another "
                            "drive in Setup.",
                  kRcomTitle, BoxIcon::Stop);
    return TransferResult::Failed;
  }
  const char drive = *found;

  std::string file;
  // The whole text is built before the file is opened, so a bad line, even the last one, leaves an
  // earlier command file as it was.
  for (const auto& line : commands(drive)) {
    if (hasControlCharacter(line)) {
      ui.messageBox("The RCOM command \"" + line.substr(0, 60) +
                        "\" holds a control character and cannot be written into " + commandFile +
                        ".",
                    kRcomTitle, BoxIcon::Stop);
      return TransferResult::Failed;
    }
    file += line;
    file += "\r\n";
  }
  // Written before the user is asked, which is why the file stays after Cancel.
  if (const platform::Status written = platform::writeFile(commandFile, file); !written) {
    ui.messageBox(written.reason(), kRcomTitle, BoxIcon::Stop);
    return TransferResult::Failed;
  }

  if (prompt == ConnectPrompt::Ask) {
    const BoxAnswer answer = ui.messageBox("Please connect your Psion", kRcomTitle,
                                           BoxIcon::Information, BoxButtons::OkCancel);
    ui.yield();
    if (answer == BoxAnswer::Cancel) return TransferResult::Cancelled;
  }

  // Cleared only now, so runs that stop earlier leave the last run's values. lastExitStatus_ is
  // not cleared: it belongs to the last program that did start.
  timedOut_ = false;
  lastLimit_ = limit;
  lastErrorOutput_.clear();
  const std::string errorFile = platform::joinPath(state.workDir, kLinkErrorFileName);
  platform::Result<std::unique_ptr<platform::ChildProcess>> started =
      launcher_.start(program, {"/C/W+", commandFile}, platform::StartOptions{errorFile});
  if (!started) {
    // Both are written anew by the next run; the reason to tell is the start's.
    (void)platform::removeFile(commandFile);
    (void)platform::removeFile(errorFile);
    ui.messageBox(started.reason(), kRcomTitle, BoxIcon::Stop);
    return TransferResult::Failed;
  }
  const std::unique_ptr<platform::ChildProcess> child = std::move(*started);
  // The run goes on; the log says why the program might outlive this one.
  if (const std::string note = child->startNote(); !note.empty()) ui.logNote(note);
  ui.progressAmount(0, 0);
  // What the program said reaches the user whatever way the wait ends.
  struct ErrorOutput {
    // These refer to a local and a member that both outlive this object. Its destructor runs as
    // transfer returns, so the text is in place when runRcomTransfer then calls lastReason.
    const std::string& file;
    std::string& into;
    ~ErrorOutput() {
      // A program that wrote nothing left no file to read.
      into = joinedLines(platform::readFile(file).value_or(""));
      (void)platform::removeFile(file);  // written anew by the next run
    }
  } said{errorFile, lastErrorOutput_};
  // Without a limit the child is handed over unwrapped, and the window can use its own end
  // notifier.
  if (limit.count() > 0) {
    LimitedChild limited(*child, limit);
    ui.waitForChild(limited);
    // Still keeps to the deadline if the window stopped waiting early; timedOut is read after it
    // because this wait can set it.
    lastExitStatus_ = limited.wait();
    timedOut_ = limited.timedOut();
  } else {
    ui.waitForChild(*child);
    lastExitStatus_ = child->wait();
  }
  // Comes before the exit status, since a program ended at the limit would otherwise count as
  // LinkFailed, or as Completed had it left with 0.
  if (timedOut_) return TransferResult::NotConnected;
  return lastExitStatus_ == 0 ? TransferResult::Completed : TransferResult::LinkFailed;
}

}  // namespace merpsion
