// SPDX-License-Identifier: GPL-3.0-or-later
// The RCOM link's command text and what it reads back from the listings.
#include "link/rcom_link.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "link/fake_link.h"
#include "link/send_files.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/recording_ui.h"
#include "support/test_process.h"

namespace merpsion {
namespace {

using testing::LinkFixture;
using testing::readBytes;
using testing::RecordingUi;
using testing::writeBytes;

// A fetch copies every pattern, then lists each one into its own file, whose
// count and total come back per pattern, also when a copy failed (groups.lst
// is not on the palmtop).
TEST(RcomLink, AFetchCopiesThenListsEachPattern) {
  LinkFixture f;
  writeBytes(f.palm() + "/subjects.lst", "12345");
  writeBytes(f.palm() + "/GROUPLST.LST", "123");
  writeBytes(f.state.incomingDir + "/grouplst.lst", "an earlier run's");
  f.playWithStandIn();
  RecordingUi ui;
  RcomLink link(f.launcher);
  std::vector<PalmtopListing> listings;
  const LinkRun run = link.fetchFiles(f.state, ui, {"subjects.lst", "grouplst.lst", "groups.lst"},
                                      f.state.incomingDir, listings, ConnectPrompt::Ask);
  EXPECT_EQ(run.result, TransferResult::LinkFailed);
  EXPECT_EQ(run.reason, "RCOM ended with exit status 1");
  const std::string work = f.state.workDir;
  const std::string in = f.state.incomingDir;
  ASSERT_EQ(f.launcher.starts.size(), 1u);
  EXPECT_EQ(
      f.launcher.starts[0].commandFile,
      "copy m:\\merpsion\\subjects.lst " + in + "\r\ncopy m:\\merpsion\\grouplst.lst " + in +
          "\r\ncopy m:\\merpsion\\groups.lst " + in + "\r\ndir/w m:\\merpsion\\subjects.lst > " +
          platform::joinPath(work, "repsize.txt") + "\r\ndir/w m:\\merpsion\\grouplst.lst > " +
          platform::joinPath(work, "repsize2.txt") + "\r\ndir/w m:\\merpsion\\groups.lst > " +
          platform::joinPath(work, "repsize3.txt") + "\r\n");
  ASSERT_EQ(listings.size(), 3u);
  EXPECT_EQ(listings[0].count, 1u);
  EXPECT_EQ(listings[0].total, 5u);
  EXPECT_EQ(listings[1].count, 1u);
  EXPECT_EQ(listings[1].total, 3u);
  EXPECT_EQ(listings[2].count, 0u);
  EXPECT_EQ(listings[2].total, 0u);
  EXPECT_EQ(readBytes(in + "/GROUPLST.LST"), "123");  // the earlier run's copy went first
  // Only the copy's own name (on Windows the two names are one file).
  const auto names = testing::fileNames(in);
  EXPECT_EQ(std::count(names.begin(), names.end(), "grouplst.lst"), 0);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_FALSE(platform::isRegularFile(platform::joinPath(work, rcomFetchListingName(i))));
}

// A listing an earlier run left that cannot be removed (here a directory of
// that name, with a file in it) would stand in for this run's: the link does
// not run, and the box says which file stays and why.
TEST(RcomLink, AStaleListingThatStaysStopsTheRunWithItsReason) {
  LinkFixture f;
  const std::string stale = platform::joinPath(f.state.workDir, rcomFetchListingName(0));
  writeBytes(platform::joinPath(stale, "x"), "x");
  RecordingUi ui;
  RcomLink link(f.launcher);
  std::vector<PalmtopListing> listings;
  const LinkRun run =
      link.fetchFiles(f.state, ui, {"rep*.rep"}, f.state.incomingDir, listings, ConnectPrompt::Ask);
  EXPECT_EQ(run.result, TransferResult::Failed);
  EXPECT_TRUE(f.launcher.starts.empty());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(
      ui.boxes[0].text.find("The file " + stale + " left by an earlier run could not be removed: "),
      0u)
      << ui.boxes[0].text;
}

TEST(RcomLink, ListingCountsAndTotals) {
  EXPECT_EQ(findListingCount("        3 file(s)          1,234 bytes\r\n"), 3u);
  EXPECT_EQ(findListingTotal("        3 file(s)          1,234 bytes\r\n"), 1234u);
  EXPECT_EQ(findListingCount("Directory of M:\\\r\n"), std::nullopt);
  EXPECT_EQ(findListingCount("file(s) 12 bytes\r\n"), std::nullopt);
}

}  // namespace
}  // namespace merpsion
