// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/setup.h"

#include <gtest/gtest.h>

#include "app/startup.h"
#include "support/temp_dir.h"

namespace merpsion {
namespace {

using testing::TempDir;

TEST(ApplySetup, TakesTheChoiceAndWritesTheFile) {
  TempDir dir;
  AppState state;
  ASSERT_EQ(settleWorkingDirectories(state, dir.path()).reason(), "");
  SetupChoice choice{
      "/data/merrow/", "/opt/rcom/", palmtop::modelNamed("5"), 1, LinkKind::Rcom, ""};
  ASSERT_EQ(applySetup(state, choice).reason(), "");
  EXPECT_EQ(state.settings.merrowdir, "/data/merrow");
  EXPECT_EQ(state.settings.screenwidth, 80);
  EXPECT_EQ(state.settings.psion5flag, 1);
  EXPECT_EQ(state.settings.psiondrive, "C");
  // No model selected keeps the model; a typed drive gives driveflag 0 and
  // keeps the drive letter.
  ASSERT_EQ(applySetup(state, {"/m", "", nullptr, 0, LinkKind::Rcom, ""}).reason(), "");
  EXPECT_EQ(state.settings.psion5flag, 1);
  EXPECT_EQ(state.settings.driveflag, 0);
  EXPECT_EQ(state.settings.psiondrive, "C");
  EXPECT_EQ(testing::readBytes(state.settingsFile),
            "merrowdir=/m\r\nrcomdir=\r\nscreenwidth=80\r\npsion5flag=1\r\ndriveflag=0\r\n");
}

// The mounted link's keys go beside the five, which stay as they are, and
// read back.
TEST(ApplySetup, TheMountedLinkIsKeptBesideTheFiveKeys) {
  TempDir dir;
  AppState state;
  ASSERT_EQ(settleWorkingDirectories(state, dir.path()).reason(), "");
  ASSERT_EQ(
      applySetup(state, {"/m", "/r", palmtop::modelNamed("3a"), 1, LinkKind::Mount, "/h/psion/"})
          .reason(),
      "");
  EXPECT_EQ(testing::readBytes(state.settingsFile),
            "merrowdir=/m\r\nrcomdir=/r\r\nscreenwidth=80\r\npsion5flag=0\r\ndriveflag=1\r\n"
            "link=mount\r\nmountdir=/h/psion\r\n");
  Settings read;
  readSettingsText(testing::readBytes(state.settingsFile) + "linktimeout=5\r\n", read);
  EXPECT_EQ(read.link, LinkKind::Mount);
  EXPECT_EQ(read.mountdir, "/h/psion");
  EXPECT_EQ(read.linktimeout, 5);
  EXPECT_TRUE(linkIsSetUp(read));
  read.mountdir.clear();
  EXPECT_FALSE(linkIsSetUp(read));
}

// Every row of the model table comes back from the settings file it writes:
// its model from the pair, each drive's letter from its place in the list.
TEST(ApplySetup, EveryModelAndDriveOfTheTableComesBack) {
  TempDir dir;
  for (const palmtop::PalmtopModel& model : palmtop::models()) {
    for (std::size_t i = 0; i < model.drives.size(); ++i) {
      AppState state;
      ASSERT_EQ(settleWorkingDirectories(state, dir.path()).reason(), "");
      ASSERT_EQ(applySetup(state, {"/m", "", &model, static_cast<int>(i + 1), LinkKind::Rcom, ""})
                    .reason(),
                "");
      AppState again;
      ASSERT_EQ(settleWorkingDirectories(again, dir.path()).reason(), "");
      ASSERT_EQ(readSettingsFile(again), SettingsFile::Read);
      mapPsionDrive(again.settings);
      EXPECT_EQ(modelOf(again.settings), &model) << model.name;
      EXPECT_EQ(again.settings.psiondrive, std::string(1, model.drives[i].letter)) << model.name;
    }
  }
}

}  // namespace
}  // namespace merpsion
