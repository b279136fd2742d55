// SPDX-License-Identifier: GPL-3.0-or-later
// The fake link program shared by the link tests.
#include <filesystem>
#include <utility>

#include "link/fake_link.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/test_process.h"

namespace merpsion::testing {

namespace {

// Plays the link program without running a process. FakeLauncher::start() records the command
// line, runs play to its end before returning, and hands back a child that is already finished and
// only carries the status and note. LinkFixture lays out the directories, and playWithStandIn()
// sets play so that a command file acts on the palm directory.
class FinishedChild final : public platform::ChildProcess {
 public:
  FinishedChild(int status, std::string note) : status_(status), note_(std::move(note)) {}
  bool finished() override { return true; }
  int wait() override { return status_; }
  int exitNotifier() const override { return -1; }
  std::string startNote() const override { return note_; }

 private:
  int status_;
  std::string note_;
};

}  // namespace

platform::Result<std::unique_ptr<platform::ChildProcess>> FakeLauncher::start(
    const std::string& program, const std::vector<std::string>& args,
    const platform::StartOptions& options) {
  Start s{program, args, ""};
  // Read now, since the caller may rewrite or remove the file later; an unreadable one is recorded
  // as "".
  if (args.size() == 2) s.commandFile = platform::readFile(args[1]).value_or("");
  // Recorded before failWith is looked at, so a failed start counts too.
  starts.push_back(s);
  if (!failWith.empty()) return platform::failure(failWith);
  if (!options.errorOutput.empty()) writeBytes(options.errorOutput, errorText);
  // Without exactly two arguments play is not called and the status is 0.
  const int status = play && args.size() == 2 ? play(args[1]) : 0;
  return std::unique_ptr<platform::ChildProcess>(
      std::make_unique<FinishedChild>(status, startNote));
}

LinkFixture::LinkFixture() {
  namespace fs = std::filesystem;
  state.programDir = dir.path();
  state.workDir = dir.file("files");
  state.outgoingDir = dir.file("topsion");
  state.incomingDir = dir.file("frompsi");
  state.settings.rcomdir = dir.file("rcom");
  state.settings.psiondrive.assign(1, 'M');  // GCC 12 warns wrongly on a literal
  // palm() lies two levels down, so its parent, the drive's root, is made with it.
  for (const auto& d : {state.workDir, state.outgoingDir, state.incomingDir, palm()})
    fs::create_directories(d);
  writeBytes(testing::programFile(dir.file("rcom"), "rcom"), "#!/bin/false\n");
}

std::string LinkFixture::palm() const {
  return dir.file("palm/merpsion");
}

// The lambda keeps this, so the fixture must stay in place while launcher.play is in use. Each
// start builds a new StandIn and calls before on it ahead of the command file; one failure or more
// gives status 1.
void LinkFixture::playWithStandIn(std::function<void(rcom::StandIn&)> before) {
  launcher.play = [this, before](const std::string& commandFile) {
    std::vector<std::string> problems;
    rcom::StandIn standIn(
        rcom::parseConfig("subst = m: REM::M:\r\npsion M = " + dir.file("palm") + "\r\n", problems),
        dir.path());
    if (before) before(standIn);
    std::vector<std::string> failures;
    standIn.runFile(platform::readFile(commandFile).value_or(""), failures);
    return failures.empty() ? 0 : 1;
  };
}

}  // namespace merpsion::testing
