// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace merpsion {
namespace {

using testing::TempDir;

Settings read(const std::string& text) {
  Settings s;
  readSettingsText(text, s);
  return s;
}

TEST(ReadSettings, TakesEachKeyAtTheFirstCharacter) {
  const Settings s = read(
      "merrowdir=/data/merrow/\r\nrcomdir=/opt/rcom\r\nscreenwidth=40\r\n"
      "psion5flag=0\r\ndriveflag=2\r\n");
  EXPECT_EQ(s.merrowdir, "/data/merrow");
  EXPECT_EQ(s.rcomdir, "/opt/rcom");
  EXPECT_EQ(s.screenwidth, 40);
  EXPECT_EQ(s.psion5flag, 0);
  EXPECT_EQ(s.driveflag, 2);
}

TEST(ReadSettings, EdgeCases) {
  // Only one trailing separator goes.
  EXPECT_EQ(read("merrowdir=/m//\r\n").merrowdir, "/m/");
  // Keys are case-sensitive and must start the line.
  EXPECT_EQ(read(" rcomdir=/x\r\nRCOMDIR=/y\r\n").rcomdir, "");
  // Numbers: leading blanks skipped, read up to the first non-digit, none gives 0.
  EXPECT_EQ(read("screenwidth=   40abc\r\n").screenwidth, 40);
  EXPECT_EQ(read("screenwidth=wide\r\n").screenwidth, 0);
  EXPECT_EQ(read("driveflag=\r\n").driveflag, 0);
  EXPECT_EQ(read("screenwidth=99999999999999\r\n").screenwidth, 2147483647);
  // The later key wins; missing keys keep their defaults.
  const Settings s = read("driveflag=2\r\ndriveflag=3\r\n");
  EXPECT_EQ(s.driveflag, 3);
  EXPECT_EQ(s.screenwidth, 80);
  EXPECT_EQ(s.psion5flag, 0);
  // Text values are not trimmed; an empty merrowdir line reads as empty.
  EXPECT_EQ(read("merrowdir= /a \r\n").merrowdir, " /a ");
  EXPECT_EQ(read("merrowdir=\r\n").merrowdir, "");
  // LF alone ends a line too, and a last line without a line end counts.
  EXPECT_EQ(read("rcomdir=/r\nscreenwidth=40").screenwidth, 40);
}

TEST(ReadSettings, LinesEndedByCrAloneAreLines) {
  const Settings s =
      read("merrowdir=/data/merrow/\rrcomdir=/opt/rcom\rscreenwidth=40\rdriveflag=2\r");
  EXPECT_EQ(s.merrowdir, "/data/merrow");
  EXPECT_EQ(s.rcomdir, "/opt/rcom");
  EXPECT_EQ(s.screenwidth, 40);
  EXPECT_EQ(s.driveflag, 2);
  // Mixed ends; CR LF is one end, so no empty line comes between; a key
  // after an empty line still starts its line.
  const Settings mixed = read("screenwidth=40\r\n\rdriveflag=3\npsion5flag=1");
  EXPECT_EQ(mixed.screenwidth, 40);
  EXPECT_EQ(mixed.driveflag, 3);
  EXPECT_EQ(mixed.psion5flag, 1);
}

TEST(MapPsionDrive, EveryRowOfTheModelTable) {
  struct Case {
    int width, flag5, drive;
    const char* letter;
  } cases[] = {
      {80, 0, 1, "M"}, {80, 0, 2, "A"}, {80, 0, 3, "B"}, {80, 0, 4, ""},  {80, 0, 0, ""},
      {40, 0, 1, "M"}, {40, 0, 2, "A"}, {40, 0, 3, ""},  {80, 1, 1, "C"}, {80, 1, 2, "D"},
      {40, 1, 2, "D"}, {0, 1, 1, "C"},  {80, 1, 3, ""},  {60, 0, 1, ""},  {0, 0, 1, ""},
  };
  for (const auto& c : cases) {
    Settings s;
    s.screenwidth = c.width;
    s.psion5flag = c.flag5;
    s.driveflag = c.drive;
    mapPsionDrive(s);
    EXPECT_EQ(s.psiondrive, c.letter) << c.width << "/" << c.flag5 << "/" << c.drive;
  }
  Settings kept;
  kept.psiondrive = "A";
  kept.screenwidth = 60;
  mapPsionDrive(kept);
  EXPECT_EQ(kept.psiondrive, "A");  // no rule matched: the letter stays
}

TEST(WriteSettings, WritesTheFiveLinesAndReadsBack) {
  TempDir dir;
  Settings s;
  s.merrowdir = "/data/merrow";
  s.screenwidth = 40;
  s.driveflag = 2;
  ASSERT_EQ(writeSettings(dir.file("merpsion.ini"), s).reason(), "");
  EXPECT_EQ(testing::readBytes(dir.file("merpsion.ini")),
            "merrowdir=/data/merrow\r\nrcomdir=\r\nscreenwidth=40\r\npsion5flag=0\r\n"
            "driveflag=2\r\n");
  Settings back;
  ASSERT_TRUE(readSettings(dir.file("merpsion.ini"), back));
  EXPECT_EQ(back.merrowdir, s.merrowdir);
  EXPECT_EQ(back.screenwidth, 40);
  EXPECT_NE(writeSettings(dir.file("missing/merpsion.ini"), s).reason(), "");
}

}  // namespace
}  // namespace merpsion
