// The link program runner: every exchange of files with the palmtop goes
// through one run of the link program on a command file.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/ui.h"
#include "platform/process.h"

namespace merpsion {

// Completed: the link program was started and has ended. NotFound: no link
// program at the configured place, nothing written. Cancelled: the user did
// not connect; the command file stays. Failed: the run could not be made (the
// program would not start, a path cannot be written into the command file, the
// command file cannot be written). Busy: another run is going on.
enum class TransferResult { Completed, NotFound, Cancelled, Failed, Busy };

// Makes the command lines for the PC drive letter under which the link
// program reaches the palmtop's drive.
using CommandBuilder = std::function<std::vector<std::string>(char pcDrive)>;

// Whether a run asks the user to connect the palmtop first.
enum class ConnectPrompt { Ask, AlreadyConnected };

inline constexpr const char* kRcomTitle = "RCOM transfer";
inline constexpr const char* kCommandFileName = "merpsion.bat";

// The link program's file name on this system ("rcom.exe" or "rcom").
const char* rcomProgramName();
// rcomdir + separator + the program's file name.
std::string rcomProgramPath(const std::string& rcomdir);

// The PC drive letter from the text of rcom.ini: the last "subst" line (first
// five characters "subst" in any case) whose character 17 equals psionDrive
// gives its character 9; "m" when no line matches.
char pcDriveLetter(std::string_view rcomIni, std::string_view psionDrive);

// True when a path can be written into a command file: no double quote and no
// control character.
bool isWritablePath(std::string_view path);
// A path as a command line carries it: in double quotes when it holds a blank.
std::string commandPath(const std::string& path);

class RcomRunner {
 public:
  explicit RcomRunner(platform::ProcessLauncher& launcher) : launcher_(launcher) {}

  // Writes the command file, asks the user to connect (unless told the palmtop
  // is connected already), starts the link program and waits for it to end.
  TransferResult runRcomTransfer(AppState& state, Ui& ui, const CommandBuilder& commands,
                                 ConnectPrompt prompt = ConnectPrompt::Ask);

  // True while a run is going on.
  bool running() const { return running_; }
  // The link program's exit status of the last completed run.
  int lastExitStatus() const { return lastExitStatus_; }

 private:
  platform::ProcessLauncher& launcher_;
  bool running_ = false;
  int lastExitStatus_ = 0;
};

}  // namespace merpsion
