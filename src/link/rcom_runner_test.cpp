// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/rcom_runner.h"

#include <gtest/gtest.h>

#include "link/fake_link.h"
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

// Two lines, so that the tests see the drive letter put in and the line end after each command.
// The second does not use the letter.
std::vector<std::string> delLine(char d) {
  return {std::string("del ") + d + ":\\merpsion\\msg*.msg", "dir/w x > y"};
}

// Each row is one rcom.ini text. "subst = n: REM::" has 16 characters once its line end is off,
// one too few for a drive at character 17; a leading blank moves "subst" away from the start, so
// that line does not count either.
TEST(PcDriveLetter, SubstLinesOfRcomIni) {
  struct Case {
    const char* ini;
    const char* psiondrive;
    char letter;  // 0: no line matches
  } cases[] = {
      {"subst = n: REM::M:\r\n", "M", 'n'},
      {"SUBST = N: REM::M:\r\n", "M", 'N'},
      {"Subst = q: REM::M:", "M", 'q'},
      {"subst = n: REM::m:\r\n", "M", 0},  // letter case at character 17 counts
      {"subst = n: REM::M:\r\nsubst = p: REM::M:\r\n", "M", 'p'},
      {"subst = n: REM::M:\r\nsubst = p: REM::C:\r\n", "C", 'p'},
      {"subst = n: REM::A:\r\n", "M", 0},
      {" subst = n: REM::M:\r\n", "M", 0},
      {"subst = n: REM::\r\n", "M", 0},  // shorter than 17
      {"", "M", 0},
      {"[Port]\r\ncom=1\r\n", "M", 0},
  };
  for (const auto& c : cases) {
    const std::optional<char> want = c.letter ? std::optional<char>(c.letter) : std::nullopt;
    // The text is added to the message because the rows share this one line.
    EXPECT_EQ(pcDriveLetter(c.ini, c.psiondrive), want) << c.ini;
  }
}

TEST(CommandPath, BlanksAreQuotedAndUnsafePathsRefused) {
  EXPECT_EQ(commandPath("/a/b"), "/a/b");
  EXPECT_EQ(commandPath("/a b/c"), "\"/a b/c\"");
  EXPECT_TRUE(isWritablePath("/a b/c"));
  EXPECT_FALSE(isWritablePath("/a\"b"));
  EXPECT_FALSE(isWritablePath("/a\rb"));
  // The length is given so that the NUL stays inside the string; without it the text would end at
  // "/a" and be writable.
  EXPECT_FALSE(isWritablePath(std::string("/a\0b", 4)));
}

TEST(RcomRunner, NotFoundWritesAndStartsNothing) {
  LinkFixture f;
  // The fixture comes with a link program; should its removal fail, the rest would test a program
  // that is found.
  ASSERT_TRUE(platform::removeFile(testing::programFile(f.dir.file("rcom"), "rcom")));
  RecordingUi ui;
  RcomRunner runner(f.launcher);
  EXPECT_EQ(runner.runRcomTransfer(f.state, ui, delLine).result, TransferResult::NotFound);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text,
            "RCOM not found: " + testing::programFile(f.dir.file("rcom"), "rcom"));
  EXPECT_EQ(ui.boxes[0].title, "RCOM transfer");
  EXPECT_EQ(ui.boxes[0].icon, BoxIcon::Exclamation);
  EXPECT_EQ(ui.boxes[0].buttons, BoxButtons::Ok);
  // The program is looked for before anything is written, so not even the command file may appear.
  EXPECT_EQ(testing::entryCount(f.state.workDir, "merpsion.bat"), 0);
  EXPECT_TRUE(f.launcher.starts.empty());
}

TEST(RcomRunner, CancelKeepsTheCommandFileAndStartsNothing) {
  LinkFixture f;
  // Maps k and not the default m, so the k: in the command file shows that rcom.ini was read.
  writeBytes(f.dir.file("rcom/rcom.ini"), "subst = k: REM::M:\r\n");
  // Longer than the new text: a write that did not cut the old file off would leave a tail of x
  // behind.
  writeBytes(f.state.workDir + "/merpsion.bat", std::string(500, 'x'));
  RecordingUi ui;
  ui.answers = {BoxAnswer::Cancel};
  RcomRunner runner(f.launcher);
  EXPECT_EQ(runner.runRcomTransfer(f.state, ui, delLine).result, TransferResult::Cancelled);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "Please connect your Psion");
  EXPECT_EQ(ui.boxes[0].icon, BoxIcon::Information);
  EXPECT_EQ(ui.boxes[0].buttons, BoxButtons::OkCancel);
  EXPECT_GE(ui.yields, 1);
  EXPECT_EQ(readBytes(f.state.workDir + "/merpsion.bat"),
            "del k:\\merpsion\\msg*.msg\r\ndir/w x > y\r\n");
  EXPECT_TRUE(f.launcher.starts.empty());
}

TEST(RcomRunner, StartsTheProgramOnTheCommandFileAndWaits) {
  LinkFixture f;
  RecordingUi ui;
  RcomRunner runner(f.launcher);
  bool sawRunning = false;
  // Plays the link program's part: it looks at the runner in the middle of the run, and what it
  // returns becomes the exit status.
  f.launcher.play = [&](const std::string&) {
    sawRunning = runner.running();
    return 3;
  };
  // A failing exit status: what the link program did may be partial.
  const LinkRun failed = runner.runRcomTransfer(f.state, ui, delLine);
  EXPECT_EQ(failed.result, TransferResult::LinkFailed);
  EXPECT_EQ(failed.reason, "RCOM ended with exit status 3");
  ASSERT_EQ(f.launcher.starts.size(), 1u);
  EXPECT_EQ(f.launcher.starts[0].program, testing::programFile(f.dir.file("rcom"), "rcom"));
  EXPECT_EQ(
      f.launcher.starts[0].args,
      (std::vector<std::string>{"/C/W+", platform::joinPath(f.state.workDir, "merpsion.bat")}));
  EXPECT_EQ(f.launcher.starts[0].commandFile, "del m:\\merpsion\\msg*.msg\r\ndir/w x > y\r\n");
  EXPECT_TRUE(sawRunning);
  // The flag must be cleared after a failed run too, or the next one would be refused as Busy.
  EXPECT_FALSE(runner.running());
  EXPECT_EQ(runner.lastExitStatus(), 3);
  EXPECT_TRUE(ui.notes.empty());
}

// A program that could not be tied to this process (no job for it on
// Windows) runs all the same; the log says so.
TEST(RcomRunner, AStartNoteGoesToTheLogAndTheRunGoesOn) {
  // No exit status is set here, and the run completes, so the note alone does not make a run fail.
  LinkFixture f;
  f.launcher.startNote = "The program rcom.exe runs outside a job of its own.";
  RecordingUi ui;
  RcomRunner runner(f.launcher);
  EXPECT_EQ(runner.runRcomTransfer(f.state, ui, delLine).result, TransferResult::Completed);
  EXPECT_EQ(ui.notes, std::vector<std::string>{f.launcher.startNote});
  EXPECT_EQ(ui.boxes.size(), 1u);  // only "Please connect your Psion"
}

TEST(RcomRunner, AProgramThatWillNotStartIsAFailureShownToTheUser) {
  LinkFixture f;
  f.launcher.failWith = "The program rcom could not be started: permission denied.";
  RecordingUi ui;
  RcomRunner runner(f.launcher);
  EXPECT_EQ(runner.runRcomTransfer(f.state, ui, delLine).result, TransferResult::Failed);
  // The first box is the request to connect, which comes before the start; the second tells the
  // failure. The assertion also guards the index below.
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[1].text, f.launcher.failWith);
  EXPECT_EQ(ui.boxes[1].icon, BoxIcon::Stop);
}

// delLine does not name the incoming directory, yet the run is refused, because the runner checks
// its directories whatever the commands hold.
TEST(RcomRunner, RefusesPathsThatCannotBeWrittenSafely) {
  for (const std::string bad : {"in\"coming", "in\ncoming"}) {
    // A fresh fixture for each path, so the counts of boxes and starts begin at zero.
    LinkFixture f;
    f.state.incomingDir = f.dir.file(bad);
    RecordingUi ui;
    RcomRunner runner(f.launcher);
    EXPECT_EQ(runner.runRcomTransfer(f.state, ui, delLine).result, TransferResult::Failed);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].text.find("cannot be written"), std::string::npos);
    EXPECT_TRUE(f.launcher.starts.empty());
  }
  // A command line with a line break in it would be two commands.
  LinkFixture f;
  RecordingUi ui;
  RcomRunner runner(f.launcher);
  // The builder ignores the drive letter; only the line break inside its single line matters.
  EXPECT_EQ(runner
                .runRcomTransfer(f.state, ui,
                                 [](char) { return std::vector<std::string>{"del a\r\ndel b"}; })
                .result,
            TransferResult::Failed);
  EXPECT_TRUE(f.launcher.starts.empty());
}

TEST(RcomRunner, ASecondRunWhileOneRunsIsRefused) {
  LinkFixture f;
  RecordingUi ui;
  RcomRunner runner(f.launcher);
  // Begins as Completed, so the test fails if the inner call is never made.
  TransferResult inner = TransferResult::Completed;
  f.launcher.play = [&](const std::string&) {
    // Calls the same runner while its own program is still being played, the way a second request
    // would arrive during a wait.
    inner = runner.runRcomTransfer(f.state, ui, delLine).result;
    return 0;
  };
  // The outer run still completes, so the refused call has not disturbed it, and the single start
  // shows that the inner one launched nothing.
  EXPECT_EQ(runner.runRcomTransfer(f.state, ui, delLine).result, TransferResult::Completed);
  EXPECT_EQ(inner, TransferResult::Busy);
  EXPECT_EQ(f.launcher.starts.size(), 1u);
}

TEST(RcomRunner, AlreadyConnectedAsksNothing) {
  LinkFixture f;
  RecordingUi ui;
  RcomRunner runner(f.launcher);
  EXPECT_EQ(runner.runRcomTransfer(f.state, ui, delLine, ConnectPrompt::AlreadyConnected).result,
            TransferResult::Completed);
  // No box at all: neither the request to connect nor an error.
  EXPECT_TRUE(ui.boxes.empty());
}

}  // namespace
}  // namespace merpsion
