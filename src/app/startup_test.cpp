// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/paths.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"

namespace merpsion {
namespace {

using testing::TempDir;

TEST(Startup, CreatesWorkingDirectoriesButNotOverAFile) {
  TempDir dir;
  testing::writeBytes(dir.file("files"), "not a directory");
  AppState state;
  EXPECT_EQ(settleWorkingDirectories(state, dir.path()).reason(), "");
  EXPECT_EQ(state.workDir, dir.file("files"));
  EXPECT_TRUE(std::filesystem::is_regular_file(state.workDir));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("topsion")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("frompsi")));
  EXPECT_EQ(state.settingsFile, dir.file("merpsion.ini"));
  EXPECT_EQ(readSettingsFile(state), SettingsFile::Missing);

  testing::writeBytes(state.settingsFile, "merrowdir=/m/\r\nscreenwidth=40\r\ndriveflag=2\r\n");
  EXPECT_EQ(readSettingsFile(state), SettingsFile::Read);
  finishStartup(state);
  EXPECT_EQ(state.storePath, platform::joinPath("/m", "merrow.mdb"));
  EXPECT_EQ(state.settings.psiondrive, "A");
}

// What start-up cannot do is told with the reason, and merpsion.log keeps
// it: a working directory that cannot be made, a settings file that cannot
// be read (here a directory of that name).
TEST(Startup, SaysWhyADirectoryOrTheSettingsFileFailed) {
  TempDir dir;
  AppState state;
  const std::string program = dir.file("prog");
  const platform::Status made = settleWorkingDirectories(state, program);  // prog is missing
  EXPECT_EQ(made.reason().find("The directory " + platform::joinPath(program, "files") +
                               " could not be created: "),
            0u)
      << made.reason();

  std::filesystem::create_directories(platform::joinPath(program, "merpsion.ini"));
  state.settings.screenwidth = 40;
  const platform::Result<SettingsFile> read = readSettingsFile(state);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.reason().find("The settings file " + state.settingsFile + " could not be read: "),
            0u)
      << read.reason();
  EXPECT_EQ(state.settings.screenwidth, 40);  // the settings as they were

  testing::RecordingUi ui;
  tellStartupProblem(state, ui, read.reason(), BoxIcon::Stop);
  EXPECT_EQ(ui.boxLines(), std::vector<std::string>{"MerPsion: " + read.reason()});
  const std::string log = testing::readBytes(platform::joinPath(program, "merpsion.log"));
  EXPECT_NE(log.find("start-up: " + read.reason() + "\r\n"), std::string::npos) << log;
}

// A current directory that was removed cannot be read: the program directory
// says why instead of being "" (whose paths would lie at the root).
TEST(Startup, AProgramDirectoryThatCannotBeReadSaysWhy) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows does not remove a directory that is a process's current one";
#else
  TempDir dir;
  const std::string gone = dir.file("gone");
  std::filesystem::create_directories(gone);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::chdir(gone.c_str()) != 0 || ::rmdir(gone.c_str()) != 0) ::_exit(2);
    const platform::Result<std::string> found = programDirectory();
    const std::string said = "The program directory (the current directory) could not be read: ";
    ::_exit(!found && found.reason().rfind(said, 0) == 0 && found.reason().size() > said.size() + 1
                ? 0
                : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the reason was not given";
#endif
}

}  // namespace
}  // namespace merpsion
