// SPDX-License-Identifier: GPL-3.0-or-later
// The link program runner: every exchange of files with the palmtop goes
// through one run of the link program on a command file.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/ui.h"
#include "platform/process.h"

namespace merpsion {

// Completed: the link program was started and has ended with exit status 0.
// NotFound: no link program at the configured place, nothing written.
// Cancelled: the user did not connect; the command file stays. Failed: the run
// could not be made (the program would not start, a path cannot be written
// into the command file, the command file cannot be written, rcom.ini has no
// subst line for the chosen drive); a message box said why. LinkFailed: the
// link program ran but was ended by a signal or ended with a failing exit
// status, so what it did may be partial; nothing was shown. Busy: another run
// is going on. NotConnected: the palmtop did not answer (the link program
// ran past its time limit and was ended); nothing was shown.
enum class TransferResult {
  Completed,
  NotFound,
  Cancelled,
  Failed,
  LinkFailed,
  Busy,
  NotConnected
};

// How one exchange through the link ended. Completed: carried out.
// LinkFailed: the link ran but reported a fault (reason says which), so what
// it did may be partial. NotConnected: the palmtop did not answer (switched
// off, the cable out, or silent past the time limit). Cancelled, NotFound,
// Failed, Busy: as for the RCOM runner; the link has shown why in a box.
struct LinkRun {
  TransferResult result = TransferResult::Failed;
  std::string reason;  // what the link program or the mount said; "" when it ended well
  bool completed() const { return result == TransferResult::Completed; }
  // True once the link reached the palmtop (whatever came of it).
  bool ran() const {
    return result == TransferResult::Completed || result == TransferResult::LinkFailed ||
           result == TransferResult::NotConnected;
  }
};

// Makes the command lines for the PC drive letter under which the link
// program reaches the palmtop's drive.
using CommandBuilder = std::function<std::vector<std::string>(char pcDrive)>;

// Whether a run asks the user to connect the palmtop first.
enum class ConnectPrompt { Ask, AlreadyConnected };

inline constexpr const char* kRcomTitle = "RCOM transfer";
inline constexpr const char* kCommandFileName = "merpsion.bat";
// The file in the work directory that receives what the link program says on
// its error output during a run.
inline constexpr const char* kLinkErrorFileName = "rcomerr.txt";

// The link program's file name on this system ("rcom.exe" or "rcom").
const char* rcomProgramName();
// The name the package installs MerPsion's stand-in under ("merpsion-rcom",
// "merpsion-rcom.exe"), a name no other program claims; a link to it in the
// link program's directory works under either name.
const char* rcomStandInName();
// The file pattern the Setup dialog's Browse shows in the link program's
// directory: both names ("*rcom", "*rcom.exe").
const char* rcomBrowsePattern();
// The link program in rcomdir: rcomdir + separator + RCOM's own name, or the
// stand-in's name when only that is there.
std::string rcomProgramPath(const std::string& rcomdir);

// The PC drive letter from the text of rcom.ini: the last "subst" line (first
// five characters "subst" in any case) whose character 17 equals psionDrive
// gives its character 9; nullopt when no line matches.
std::optional<char> pcDriveLetter(std::string_view rcomIni, std::string_view psionDrive);

// The letter used when rcom.ini is missing or cannot be read: "m", the
// link program's own name for the palmtop's drive.
inline constexpr char kDefaultPcDrive = 'm';

// How the link program ended when it did not end well, as a clause: "RCOM
// ended with exit status 1" or "RCOM was ended by signal 15".
std::string linkEndReason(int exitStatus);

// True when a path can be written into a command file: no double quote and no
// control character.
bool isWritablePath(std::string_view path);
// A path as a command line carries it: in double quotes when it holds a blank
// or a ">".
std::string commandPath(const std::string& path);

// True when a "del" line for a file of this name in the palmtop's directory
// deletes exactly that file: a path that can be written, with no wildcard and
// no path separator in it.
bool isDeletableName(std::string_view name);

class RcomRunner {
 public:
  explicit RcomRunner(platform::ProcessLauncher& launcher) : launcher_(launcher) {}

  // Writes the command file, asks the user to connect (unless told the palmtop
  // is connected already), starts the link program and waits for it to end.
  // A program still running after limit (zero: no limit) is ended, and the
  // run gives NotConnected. For LinkFailed and NotConnected the reason is a
  // sentence for the user: how the program ended and what it said, or that
  // it ran past its time limit.
  [[nodiscard]] LinkRun runRcomTransfer(AppState& state, Ui& ui, const CommandBuilder& commands,
                                        ConnectPrompt prompt = ConnectPrompt::Ask,
                                        std::chrono::seconds limit = std::chrono::seconds(0));

  // True while a run is going on.
  bool running() const { return running_; }
  // The link program's exit status of the last run that started it (128 +
  // signal when a signal ended it).
  int lastExitStatus() const { return lastExitStatus_; }
  // What the link program said on its error output in the last run, its
  // lines joined by "; " ("" when it said nothing).
  const std::string& lastErrorOutput() const { return lastErrorOutput_; }

 private:
  // The run; what the program said is read once it has ended, whatever way
  // the wait ends.
  TransferResult transfer(AppState& state, Ui& ui, const CommandBuilder& commands,
                          ConnectPrompt prompt, std::chrono::seconds limit);
  // Why the last run did not end well.
  std::string lastReason() const;

  platform::ProcessLauncher& launcher_;
  bool running_ = false;
  int lastExitStatus_ = 0;
  bool timedOut_ = false;
  std::chrono::seconds lastLimit_{0};
  std::string lastErrorOutput_;
};

}  // namespace merpsion
