#include "link/fetch_replies.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "link/fake_link.h"
#include "link/send_files.h"
#include "platform/files.h"
#include "support/recording_ui.h"

namespace merpsion {
namespace {

using testing::fileNames;
using testing::LinkFixture;
using testing::readBytes;
using testing::RecordingUi;
using testing::writeBytes;

TEST(FetchReplies, ThreeRepliesArriveAndAreGoneFromThePalmtop) {
  LinkFixture f;
  writeBytes(f.palm() + "/rep0001.rep", "To: a\r\nSubject: 1\r\n\r\nbody\r\n");
  writeBytes(f.palm() + "/REP0002.REP", "To: b\r\nSubject: 2\r\n\r\nbody\r\n");
  writeBytes(f.palm() + "/rep0003.rep", "To: c\r\nSubject: 3\r\n\r\nbody body\r\n");
  writeBytes(f.palm() + "/msg00001.msg", "export");
  f.playWithStandIn();
  RecordingUi ui;
  RcomRunner runner(f.launcher);
  EXPECT_EQ(fetchReplies(f.state, ui, runner), Outcome::Done);
  EXPECT_EQ(ui.boxLines(),
            (std::vector<std::string>{"RCOM transfer: Please connect your Psion",
                                      "RCOM transfer: " + std::string(kFetchCompleted)}));
  EXPECT_EQ(fileNames(f.state.incomingDir),
            (std::vector<std::string>{"REP0002.REP", "rep0001.rep", "rep0003.rep"}));
  EXPECT_EQ(readBytes(f.state.incomingDir + "/rep0003.rep"),
            "To: c\r\nSubject: 3\r\n\r\nbody body\r\n");
  EXPECT_EQ(fileNames(f.palm()), (std::vector<std::string>{"msg00001.msg"}));
  ASSERT_EQ(f.launcher.starts.size(), 2u);
  EXPECT_EQ(f.launcher.starts[1].commandFile,
            "del m:\\merpsion\\REP0002.REP\r\ndel m:\\merpsion\\rep0001.rep\r\n"
            "del m:\\merpsion\\rep0003.rep\r\n");
  EXPECT_TRUE(fileNames(f.state.workDir).empty());
}

TEST(FetchReplies, NoReplyIsCompletedWithOneRun) {
  LinkFixture f;
  f.playWithStandIn();
  RecordingUi ui;
  RcomRunner runner(f.launcher);
  EXPECT_EQ(fetchReplies(f.state, ui, runner), Outcome::Done);
  EXPECT_EQ(ui.boxes.back().text, kFetchCompleted);
  EXPECT_EQ(f.launcher.starts.size(), 1u);
  EXPECT_TRUE(fileNames(f.state.incomingDir).empty());
  EXPECT_TRUE(fileNames(f.state.workDir).empty());
}

TEST(FetchReplies, AClashWithAnUnloadedReplyKeepsBoth) {
  LinkFixture f;
  writeBytes(f.state.incomingDir + "/rep0001.rep", "earlier");
  writeBytes(f.state.incomingDir + "/rep0001-2.rep", "earlier too");
  writeBytes(f.palm() + "/rep0001.rep", "new");
  f.playWithStandIn();
  RecordingUi ui;
  RcomRunner runner(f.launcher);
  EXPECT_EQ(fetchReplies(f.state, ui, runner), Outcome::Done);
  EXPECT_EQ(fileNames(f.state.incomingDir),
            (std::vector<std::string>{"rep0001-2.rep", "rep0001-3.rep", "rep0001.rep"}));
  EXPECT_EQ(readBytes(f.state.incomingDir + "/rep0001.rep"), "earlier");
  EXPECT_EQ(readBytes(f.state.incomingDir + "/rep0001-3.rep"), "new");
  EXPECT_TRUE(platform::matchWildcard("rep*.rep", "rep0001-3.rep", true));
  EXPECT_TRUE(fileNames(f.palm()).empty());
}

TEST(FetchReplies, AReplyThatFailedToCopyDeletesNothingOnThePalmtop) {
  LinkFixture f;
  writeBytes(f.palm() + "/rep0001.rep", "one");
  writeBytes(f.palm() + "/rep0002.rep", "two");
  // The copy of rep0002.rep fails: the link program leaves it out, and lists
  // the palmtop as it stands.
  f.launcher.play = [&f](const std::string& commandFile) {
    const std::string text = platform::readFile(commandFile).value_or("");
    if (text.find("copy ") == 0) {
      writeBytes(f.state.workDir + "/repstage/rep0001.rep", "one");
      writeBytes(f.state.workDir + "/repsize.txt", "  2 file(s)  6 bytes\r\n");
    } else {
      ADD_FAILURE() << "a deletion was started: " << text;
    }
    return 1;
  };
  RecordingUi ui;
  RcomRunner runner(f.launcher);
  EXPECT_EQ(fetchReplies(f.state, ui, runner), Outcome::Problem);
  EXPECT_EQ(ui.boxes.back().text, kTransferProblem);
  EXPECT_EQ(fileNames(f.state.incomingDir), (std::vector<std::string>{"rep0001.rep"}));
  EXPECT_EQ(fileNames(f.palm()), (std::vector<std::string>{"rep0001.rep", "rep0002.rep"}));
  EXPECT_EQ(f.launcher.starts.size(), 1u);
  EXPECT_TRUE(fileNames(f.state.workDir).empty());
}

// The palmtop holds rep0001.rep; the link program copies it, then dies
// before it lists.
void copyOneThenDie(LinkFixture& f) {
  writeBytes(f.palm() + "/rep0001.rep", "one");
  f.launcher.play = [&f](const std::string&) {
    writeBytes(f.state.workDir + "/repstage/rep0001.rep", "one");
    return 137;
  };
}

TEST(FetchReplies, ALinkProgramThatEndsEarlyLosesNothing) {
  LinkFixture f;
  copyOneThenDie(f);
  RecordingUi ui;
  RcomRunner runner(f.launcher);
  EXPECT_EQ(fetchReplies(f.state, ui, runner), Outcome::Problem);
  EXPECT_EQ(fileNames(f.state.incomingDir), (std::vector<std::string>{"rep0001.rep"}));
  EXPECT_EQ(fileNames(f.palm()), (std::vector<std::string>{"rep0001.rep"}));
}

TEST(FetchReplies, AReplyFetchedAgainAfterABrokenRunIsKeptOnce) {
  LinkFixture f;
  copyOneThenDie(f);
  RecordingUi ui;
  RcomRunner runner(f.launcher);
  EXPECT_EQ(fetchReplies(f.state, ui, runner), Outcome::Problem);
  // The next run finds the same reply on the palmtop again.
  f.playWithStandIn();
  EXPECT_EQ(fetchReplies(f.state, ui, runner), Outcome::Done);
  EXPECT_EQ(fileNames(f.state.incomingDir), (std::vector<std::string>{"rep0001.rep"}));
  EXPECT_EQ(readBytes(f.state.incomingDir + "/rep0001.rep"), "one");
  EXPECT_TRUE(fileNames(f.palm()).empty());
}

TEST(FetchReplies, RepliesLeftInTheStagingDirectoryAreBroughtInFirst) {
  LinkFixture f;
  writeBytes(f.state.workDir + "/repstage/rep0005.rep", "left by a broken run");
  f.playWithStandIn();
  RecordingUi ui;
  RcomRunner runner(f.launcher);
  EXPECT_EQ(fetchReplies(f.state, ui, runner), Outcome::Done);
  EXPECT_EQ(readBytes(f.state.incomingDir + "/rep0005.rep"), "left by a broken run");
}

TEST(FetchReplies, CancelLeavesTheCommandFileAndTouchesNothing) {
  LinkFixture f;
  writeBytes(f.palm() + "/rep0001.rep", "one");
  RecordingUi ui;
  ui.answers = {BoxAnswer::Cancel};
  RcomRunner runner(f.launcher);
  EXPECT_EQ(fetchReplies(f.state, ui, runner), Outcome::Cancelled);
  EXPECT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(fileNames(f.state.workDir), (std::vector<std::string>{"merpsion.bat"}));
  EXPECT_TRUE(f.launcher.starts.empty());
  EXPECT_EQ(fileNames(f.palm()), (std::vector<std::string>{"rep0001.rep"}));
}

}  // namespace
}  // namespace merpsion
