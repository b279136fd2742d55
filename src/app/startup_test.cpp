// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace merpsion {
namespace {

using testing::TempDir;

TEST(Startup, CreatesWorkingDirectoriesButNotOverAFile) {
  TempDir dir;
  testing::writeBytes(dir.file("files"), "not a directory");
  AppState state;
  settleWorkingDirectories(state, dir.path());
  EXPECT_EQ(state.workDir, dir.path() + "/files");
  EXPECT_TRUE(std::filesystem::is_regular_file(state.workDir));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/topsion"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/frompsi"));
  EXPECT_EQ(state.settingsFile, dir.path() + "/merpsion.ini");
  EXPECT_FALSE(readSettingsFile(state));

  testing::writeBytes(state.settingsFile, "merrowdir=/m/\r\nscreenwidth=40\r\ndriveflag=2\r\n");
  EXPECT_TRUE(readSettingsFile(state));
  finishStartup(state);
  EXPECT_EQ(state.storePath, "/m/merrow.mdb");
  EXPECT_EQ(state.settings.psiondrive, "A");
}

}  // namespace
}  // namespace merpsion
