// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"
#include "support/temp_dir.h"

namespace merpsion {
namespace {

using testing::TempDir;

TEST(Startup, CreatesWorkingDirectoriesButNotOverAFile) {
  TempDir dir;
  testing::writeBytes(dir.file("files"), "not a directory");
  AppState state;
  settleWorkingDirectories(state, dir.path());
  EXPECT_EQ(state.workDir, dir.file("files"));
  EXPECT_TRUE(std::filesystem::is_regular_file(state.workDir));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("topsion")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("frompsi")));
  EXPECT_EQ(state.settingsFile, dir.file("merpsion.ini"));
  EXPECT_FALSE(readSettingsFile(state));

  testing::writeBytes(state.settingsFile, "merrowdir=/m/\r\nscreenwidth=40\r\ndriveflag=2\r\n");
  EXPECT_TRUE(readSettingsFile(state));
  finishStartup(state);
  EXPECT_EQ(state.storePath, platform::joinPath("/m", "merrow.mdb"));
  EXPECT_EQ(state.settings.psiondrive, "A");
}

}  // namespace
}  // namespace merpsion
