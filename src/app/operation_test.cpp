// SPDX-License-Identifier: GPL-3.0-or-later
// runOperation's log: every progress line and message box with its timestamp,
// the outcome, rotation at the limit, and a log that cannot be written.
#include "app/operation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/last_selection.h"
#include "platform/file_lock.h"
#include "platform/process.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"

namespace merpsion {
namespace {

using testing::readBytes;
using testing::RecordingUi;
using testing::TempDir;
using testing::writeBytes;

// Runs operations through runOperation with a recording front end, a fixed clock and a fresh
// temporary program directory, then compares the log's bytes with what the body sent. The fixture
// ties these together through state, which holds only a pointer to clock, so clock is declared
// before it and outlives it. The rotation test drives OperationLog directly, where exact sizes
// matter. The last test needs no fixture: it takes a group selection to text and back.
class OperationLogTest : public ::testing::Test {
 protected:
  OperationLogTest() {
    state.programDir = dir.path();
    state.clock = &clock;
    state.programName = "merpsion-test";
  }
  std::string logPath() const { return dir.file("merpsion.log"); }

  TempDir dir;
  // The last argument is the offset from UTC in minutes: 60 is logged as +0100. Since the time
  // stands still, every entry of a run bears the same timestamp.
  testing::FixedClock clock{{testing::localTime(2026, 12, 22, 9, 5, 7, 2, 60)}};
  AppState state;
  RecordingUi ui;
};

TEST_F(OperationLogTest, LinesBoxesAndTheOutcomeWithTimestamps) {
  // Answers the one box that offers a choice; the log adds "(answered Cancel)" to that box and
  // nothing to the plain one.
  ui.answers = {BoxAnswer::Cancel};
  const Outcome outcome = runOperation(state, ui, Operation::Reconcile, [&](Ui& op) {
    op.printProgress({"   Total size of files is ", "12", "K"}, true);
    // false leaves the line open. The box that follows must first push it out as an entry of its
    // own, or the log would lose the order in which things were shown.
    op.printProgress({"   half "}, false);
    op.messageBox("Please connect your Psion", "RCOM transfer", BoxIcon::Information,
                  BoxButtons::OkCancel);
    // CR and LF each become a space, hence the two spaces in "two  lines" below.
    op.messageBox("two\r\nlines", "T", BoxIcon::Stop);
    op.logNote("for the log alone");
    // Still open when the body returns: it has to be logged before the outcome entry.
    op.printProgress({"   open at the end"}, false);
    return Outcome::Cancelled;
  });
  EXPECT_EQ(outcome, Outcome::Cancelled);
  // The front end saw everything as it was sent.
  EXPECT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.notes, std::vector<std::string>{"for the log alone"});
  const std::string t = "2026-12-22 09:05:07 +0100 ";
  // Compares the whole file, so a missing, extra or misplaced entry fails too.
  EXPECT_EQ(readBytes(logPath()),
            t + "reconcile: started by merpsion-test (process " +
                std::to_string(platform::currentProcessId()) + ")\r\n" + t +
                "|    Total size of files is 12K\r\n" + t + "|    half \r\n" + t +
                "box \"RCOM transfer\": Please connect your Psion (answered Cancel)\r\n" + t +
                "box \"T\": two  lines\r\n" + t + "note: for the log alone\r\n" + t +
                "|    open at the end\r\n" + t + "reconcile: cancelled\r\n");
  // The lock was let go and its note emptied.
  EXPECT_EQ(platform::lockNote(dir.file("merpsion.lock")), "");
}

TEST_F(OperationLogTest, AThrownFaultIsShownLoggedAndAProblem) {
  // The return type is spelled out because a body that only throws would be deduced as returning
  // void.
  const Outcome outcome = runOperation(state, ui, Operation::LoadReplies, [&](Ui&) -> Outcome {
    throw std::runtime_error("The store is gone.");
  });
  EXPECT_EQ(outcome, Outcome::Problem);
  ASSERT_EQ(ui.boxes.size(), 1u);
  const std::string log = readBytes(logPath());
  EXPECT_NE(log.find("box \"MerPsion\": The store is gone.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("load-replies: ended with a problem\r\n"), std::string::npos) << log;
}

TEST_F(OperationLogTest, RotatesOneOldFileAtTheLimit) {
  // 26 characters of timestamp and space, the x, and CR LF: 29 bytes.
  const std::string entry = "2026-12-22 09:05:07 +0100 x\r\n";
  struct Case {
    std::uint64_t before;  // size of the log before the entry
    bool rotates;
  };
  // The limit itself still fits: 1048547 + 29 is exactly 1048576 and stays, while one byte more
  // before the entry would give 1048577 and rotates.
  for (const Case c : {Case{kLogLimitBytes - entry.size(), false},
                       Case{kLogLimitBytes - entry.size() + 1, true}, Case{kLogLimitBytes, true}}) {
    // Written anew each round, since a rotation replaces it; "older" surviving shows that nothing
    // was moved.
    writeBytes(dir.file("merpsion.log.1"), "older");
    writeBytes(logPath(), std::string(static_cast<std::size_t>(c.before), 'a'));
    OperationLog log(dir.path(), clock, true);
    log.write("x");
    if (c.rotates) {
      EXPECT_EQ(readBytes(logPath()), entry);
      EXPECT_EQ(readBytes(dir.file("merpsion.log.1")),
                std::string(static_cast<std::size_t>(c.before), 'a'));
    } else {
      EXPECT_EQ(std::filesystem::file_size(logPath()), kLogLimitBytes);
      EXPECT_EQ(readBytes(dir.file("merpsion.log.1")), "older");
    }
  }
  // A log written by a process that does not hold the directory is never
  // moved aside.
  writeBytes(logPath(), std::string(kLogLimitBytes, 'a'));
  // The log may then grow past the limit, here to 1048576 + 29 = 1048605 bytes.
  OperationLog(dir.path(), clock, false).write("x");
  EXPECT_EQ(std::filesystem::file_size(logPath()), kLogLimitBytes + entry.size());
}

TEST_F(OperationLogTest, ALogThatCannotBeWrittenNeverStopsTheOperation) {
  // merpsion.log a directory: no entry can be appended, none moved aside.
  std::filesystem::create_directories(logPath());
  bool ran = false;
  const Outcome outcome = runOperation(state, ui, Operation::Send, [&](Ui& op) {
    op.printLine("working");
    ran = true;
    return Outcome::Done;
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(outcome, Outcome::Done);
  EXPECT_EQ(ui.lines, std::vector<std::string>{"working"});
}

TEST_F(OperationLogTest, AHeldDirectoryRunsNothingAndNamesTheHolder) {
  // Holds the lock until the test ends, so runOperation finds the directory taken throughout.
  platform::FileLock other;
  ASSERT_EQ(other.tryLock(dir.file("merpsion.lock")), platform::FileLock::Attempt::Taken);
  // The busy box quotes this note word for word.
  ASSERT_TRUE(other.writeNote("\"Get messages from Halvix database\" (merpsion 1)"));
  // Keeps the wait for the held lock short; it has to be set before the operation starts.
  state.directoryLockWaitMs = 100;
  bool ran = false;
  const Outcome outcome = runOperation(state, ui, Operation::Sync, [&](Ui&) {
    ran = true;
    return Outcome::Done;
  });
  EXPECT_FALSE(ran);
  EXPECT_EQ(outcome, Outcome::Problem);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find("is busy: \"Get messages from Halvix database\" (merpsion 1) is "
                                  "running there. Nothing was done"),
            std::string::npos)
      << ui.boxes[0].text;
  // The refusal is logged even though this run never got the lock.
  EXPECT_NE(readBytes(logPath()).find("sync: not run by merpsion-test"), std::string::npos);
}

TEST(LastSelection, KeepsTheSelectedGroupsAndTheTickBoxes) {
  NewsgroupSelection selection;
  selection.entries = {"a.one", "b.two", "c.three"};
  // Matched to entries by position: a.one is dropped, the other two keep their order.
  selection.selected = {false, true, true};
  selection.transferMail = false;
  selection.unreadNewsOnly = true;
  const LastSelection kept = readLastSelectionText(lastSelectionText(selection));
  EXPECT_EQ(kept.groups, (std::vector<std::string>{"b.two", "c.three"}));
  EXPECT_FALSE(kept.transferMail);
  EXPECT_TRUE(kept.unreadNewsOnly);
  // Unknown lines are passed over; a missing tick box line keeps the default.
  const LastSelection odd = readLastSelectionText("junk\r\ngroup=x.y\ngroup=\r\n");
  // A line may end in LF alone or CR LF, and a group line without a name adds no group.
  EXPECT_EQ(odd.groups, std::vector<std::string>{"x.y"});
  EXPECT_TRUE(odd.transferMail);
}

}  // namespace
}  // namespace merpsion
