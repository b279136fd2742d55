// SPDX-License-Identifier: GPL-3.0-or-later
// A link program for tests: records each command line and plays the link
// program's side, by default by carrying out the command file with the
// stand-in's own code against a directory playing the palmtop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "platform/process.h"
#include "rcom/stand_in.h"
#include "support/temp_dir.h"

namespace merpsion::testing {

class FakeLauncher final : public platform::ProcessLauncher {
 public:
  struct Start {
    std::string program;
    std::vector<std::string> args;
    std::string commandFile;  // its text when the program was started
  };
  std::vector<Start> starts;
  // Plays the program's side; returns the exit status. Default: nothing, 0.
  std::function<int(const std::string& commandFile)> play;
  // When set, start fails with this error.
  std::string failWith;
  // Written to the program's error output, when it has one.
  std::string errorText;
  // The started program's note on its start.
  std::string startNote;

  using platform::ProcessLauncher::start;
  platform::Result<std::unique_ptr<platform::ChildProcess>> start(
      const std::string& program, const std::vector<std::string>& args,
      const platform::StartOptions& options) override;
};

// A program directory with its work, outgoing and incoming directories, an
// rcom directory holding a program file, and a directory playing the palmtop's
// drive M (its \merpsion made).
struct LinkFixture {
  TempDir dir;
  AppState state;
  FakeLauncher launcher;
  LinkFixture();
  std::string palm() const;  // the palmtop's \merpsion
  // Sets launcher.play to carry out the command file against the palmtop.
  void playWithStandIn(std::function<void(rcom::StandIn&)> before = {});
};

}  // namespace merpsion::testing
