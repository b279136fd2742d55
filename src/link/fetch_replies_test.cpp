// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/fetch_replies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "link/fake_link.h"
#include "link/rcom_link.h"
#include "link/reply_journal.h"
#include "link/send_files.h"
#include "platform/file_trace.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/recording_ui.h"
#include "support/test_process.h"

namespace merpsion {
namespace {

using testing::fileNames;
using testing::LinkFixture;
using testing::readBytes;
using testing::RecordingUi;
using testing::writeBytes;

// Runs whole fetches against a directory that plays the palmtop, with the launcher's play function
// in the place of the link program. A test puts replies into the palmtop directory, sets play,
// calls the fetch, then compares the incoming directory, the palmtop, the work directory and the
// recorded launcher starts. The first start copies and lists, a second one deletes, so the number
// of starts tells how far a fetch got. Several tests fetch more than once with one fixture,
// because the journal in its work directory carries what is known from one run to the next.
TEST(FetchReplies, ThreeRepliesArriveAndAreGoneFromThePalmtop) {
  LinkFixture f;
  writeBytes(f.palm() + "/rep0001.rep", "To: a\r\nSubject: 1\r\n\r\nbody\r\n");
  writeBytes(f.palm() + "/REP0002.REP", "To: b\r\nSubject: 2\r\n\r\nbody\r\n");
  writeBytes(f.palm() + "/rep0003.rep", "To: c\r\nSubject: 3\r\n\r\nbody body\r\n");
  // Does not match rep*.rep, so it must neither come in nor be deleted.
  writeBytes(f.palm() + "/msg00001.msg", "export");
  f.playWithStandIn();
  RecordingUi ui;
  RcomLink runner(f.launcher);
  EXPECT_EQ(fetchReplies(f.state, ui, runner), Outcome::Done);
  EXPECT_EQ(ui.boxLines(),
            (std::vector<std::string>{"RCOM transfer: Please connect your Psion",
                                      "RCOM transfer: " + std::string(kFetchCompleted)}));
  // Names are expected in byte order: 'R' (0x52) comes before 'r' (0x72), so REP0002.REP leads
  // here and in the delete commands below.
  EXPECT_EQ(fileNames(f.state.incomingDir),
            (std::vector<std::string>{"REP0002.REP", "rep0001.rep", "rep0003.rep"}));
  EXPECT_EQ(readBytes(f.state.incomingDir + "/rep0003.rep"),
            "To: c\r\nSubject: 3\r\n\r\nbody body\r\n");
  EXPECT_EQ(fileNames(f.palm()), (std::vector<std::string>{"msg00001.msg"}));
  // An ASSERT, because starts[1] is read next and must exist.
  ASSERT_EQ(f.launcher.starts.size(), 2u);
  EXPECT_EQ(f.launcher.starts[1].commandFile,
            "del m:\\merpsion\\REP0002.REP\r\ndel m:\\merpsion\\rep0001.rep\r\n"
            "del m:\\merpsion\\rep0003.rep\r\n");
  // Staging directory, arrival directory, listing and command file are gone after a good run; the
  // journal directory alone stays for the next one.
  EXPECT_EQ(fileNames(f.state.workDir), (std::vector<std::string>{kReplyJournalDir}));
}

TEST(FetchReplies, NoReplyIsCompletedWithOneRun) {
  LinkFixture f;
  f.playWithStandIn();
  RecordingUi ui;
  RcomLink runner(f.launcher);
  EXPECT_EQ(fetchReplies(f.state, ui, runner), Outcome::Done);
  EXPECT_EQ(ui.boxes.back().text, kFetchCompleted);
  // With nothing fetched there is nothing to delete, so the second run is left out.
  EXPECT_EQ(f.launcher.starts.size(), 1u);
  EXPECT_TRUE(fileNames(f.state.incomingDir).empty());
  // Not even a journal directory is made when no reply was recorded.
  EXPECT_TRUE(fileNames(f.state.workDir).empty());
}

TEST(FetchReplies, AClashWithAnUnloadedReplyKeepsBoth) {
  LinkFixture f;
  // The two earlier files must differ in bytes from the new reply: equal bytes under the same name
  // would count as the same reply and be dropped. With rep0001.rep and rep0001-2.rep taken, the
  // first free name is rep0001-3.rep.
  writeBytes(f.state.incomingDir + "/rep0001.rep", "earlier");
  writeBytes(f.state.incomingDir + "/rep0001-2.rep", "earlier too");
  writeBytes(f.palm() + "/rep0001.rep", "new");
  f.playWithStandIn();
  RecordingUi ui;
  RcomLink runner(f.launcher);
  EXPECT_EQ(fetchReplies(f.state, ui, runner), Outcome::Done);
  EXPECT_EQ(fileNames(f.state.incomingDir),
            (std::vector<std::string>{"rep0001-2.rep", "rep0001-3.rep", "rep0001.rep"}));
  EXPECT_EQ(readBytes(f.state.incomingDir + "/rep0001.rep"), "earlier");
  EXPECT_EQ(readBytes(f.state.incomingDir + "/rep0001-3.rep"), "new");
  // A fresh name must still match the reply pattern, or whatever looks for replies by that pattern
  // would pass it over.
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
    // Both link runs come through this one function; the first word of the command file tells the
    // copy run from the delete run.
    if (text.find("copy ") == 0) {
      writeBytes(f.state.workDir + "/repstage/rep0001.rep", "one");
      // The palmtop lists 3 + 3 = 6 bytes while the staging directory holds the 3 bytes of "one",
      // so the totals cannot agree.
      writeBytes(f.state.workDir + "/repsize.txt", "  2 file(s)  6 bytes\r\n");
    } else {
      ADD_FAILURE() << "a deletion was started: " << text;
    }
    return 1;
  };
  RecordingUi ui;
  RcomLink runner(f.launcher);
  EXPECT_EQ(fetchReplies(f.state, ui, runner), Outcome::Problem);
  EXPECT_EQ(ui.boxes.back().text,
            std::string(kTransferProblem) + ": RCOM ended with exit status 1");
  // All or nothing: the reply that arrived stays out too.
  EXPECT_TRUE(fileNames(f.state.incomingDir).empty());
  EXPECT_EQ(fileNames(f.palm()), (std::vector<std::string>{"rep0001.rep", "rep0002.rep"}));
  EXPECT_EQ(f.launcher.starts.size(), 1u);
  // The reply that did arrive is cleared from the staging directory as well, and no journal entry
  // claims it was fetched.
  EXPECT_TRUE(fileNames(f.state.workDir).empty());
}

// A listing the link program did not write leaves the replies unchecked:
// none comes in, nothing is deleted, and the listing is named with the
// reason it could not be read.
TEST(FetchReplies, AListingThatCannotBeReadIsNamedWithItsReason) {
  LinkFixture f;
  writeBytes(f.palm() + "/rep0001.rep", "one");
  f.launcher.play = [&f](const std::string&) {
    writeBytes(f.state.workDir + "/repstage/rep0001.rep", "one");
    // Exit status 0 with no listing written: the run itself looks good, so the unread listing
    // alone must stop the fetch.
    return 0;
  };
  RecordingUi ui;
  RcomLink runner(f.launcher);
  EXPECT_EQ(fetchReplies(f.state, ui, runner), Outcome::Problem);
  const std::string listing = platform::joinPath(f.state.workDir, rcomFetchListingName(0));
  EXPECT_TRUE(std::any_of(ui.lines.begin(), ui.lines.end(), [&](const std::string& line) {
    // Compares just the start of the line, since the reason that follows comes from the system and
    // differs between platforms.
    return line.starts_with("The listing " + listing + " could not be read: ");
  }));
  EXPECT_TRUE(fileNames(f.state.incomingDir).empty());
  EXPECT_EQ(fileNames(f.palm()), (std::vector<std::string>{"rep0001.rep"}));
  EXPECT_EQ(f.launcher.starts.size(), 1u);
}

// The palmtop holds rep0001.rep; the link program copies it, then dies
// before it lists.
void copyOneThenDie(LinkFixture& f) {
  writeBytes(f.palm() + "/rep0001.rep", "one");
  f.launcher.play = [&f](const std::string&) {
    writeBytes(f.state.workDir + "/repstage/rep0001.rep", "one");
    // 137 is 128 + 9, the shell's way to report a program ended by signal 9; the messages are
    // expected to name that signal.
    return 137;
  };
}

TEST(FetchReplies, ALinkProgramThatEndsEarlyLosesNothing) {
  LinkFixture f;
  copyOneThenDie(f);
  RecordingUi ui;
  RcomLink runner(f.launcher);
  EXPECT_EQ(fetchReplies(f.state, ui, runner), Outcome::Problem);
  // The count of replies is printed last even when the fetch failed. The progress line ends in a
  // full stop that the box text below lacks, because showLinkProblem adds it to the line only.
  EXPECT_EQ(ui.lines,
            (std::vector<std::string>{"   Fetching the replies from the palmtop...",
                                      "RCOM was ended by signal 9.", "0 replies fetched"}));
  EXPECT_EQ(ui.boxes.back().text, std::string(kTransferProblem) + ": RCOM was ended by signal 9");
  EXPECT_TRUE(fileNames(f.state.incomingDir).empty());
  EXPECT_EQ(fileNames(f.palm()), (std::vector<std::string>{"rep0001.rep"}));
  EXPECT_TRUE(fileNames(f.state.workDir).empty());
}

TEST(FetchReplies, AReplyFetchedAgainAfterABrokenRunIsKeptOnce) {
  LinkFixture f;
  copyOneThenDie(f);
  RecordingUi ui;
  RcomLink runner(f.launcher);
  EXPECT_EQ(fetchReplies(f.state, ui, runner), Outcome::Problem);
  // The next run finds the same reply on the palmtop again.
  f.playWithStandIn();
  // The broken run left neither a staged copy nor a journal entry, so this run takes the reply as
  // new and brings it in once.
  EXPECT_EQ(fetchReplies(f.state, ui, runner), Outcome::Done);
  EXPECT_EQ(fileNames(f.state.incomingDir), (std::vector<std::string>{"rep0001.rep"}));
  EXPECT_EQ(readBytes(f.state.incomingDir + "/rep0001.rep"), "one");
  EXPECT_TRUE(fileNames(f.palm()).empty());
}

TEST(FetchReplies, WhatACutOffRunLeftIsSettledFirst) {
  LinkFixture f;
  // Unchecked copies in the staging directory go (the palmtop holds them);
  // checked replies in the arrival directory come in, and the journal keeps
  // them from coming in again.
  writeBytes(f.state.workDir + "/repstage/rep0005.rep", "unchecked");
  writeBytes(f.state.workDir + "/repin/rep0006.rep", "checked");
  writeBytes(f.palm() + "/rep0005.rep", "unchecked");
  // Same name and bytes as the checked reply in the arrival directory, which is how the journal
  // recognises it when the link copies it again.
  writeBytes(f.palm() + "/rep0006.rep", "checked");
  f.playWithStandIn();
  RecordingUi ui;
  RcomLink runner(f.launcher);
  const FetchResult r = fetchRepliesWithCounts(f.state, ui, runner);
  EXPECT_EQ(r.outcome, Outcome::Done);
  EXPECT_EQ(r.fetched, 2u);  // the checked one, then the unchecked one anew
  // rep0006.rep counts in both numbers: it came in from the arrival directory in this run, and the
  // palmtop then still listed it. The two counts may therefore add up to more than the replies
  // there are, here 2 + 1 for two files.
  EXPECT_EQ(r.fetchedBefore, 1u);
  EXPECT_EQ(fileNames(f.state.incomingDir),
            (std::vector<std::string>{"rep0005.rep", "rep0006.rep"}));
  EXPECT_EQ(readBytes(f.state.incomingDir + "/rep0006.rep"), "checked");
  EXPECT_TRUE(fileNames(f.palm()).empty());
  EXPECT_EQ(fileNames(f.state.workDir), (std::vector<std::string>{kReplyJournalDir}));
}

// Checked replies that cannot move into the incoming directory (here a
// file stands in its place) stay where they are, and one box tells why
// before the palmtop is reached at all.
TEST(FetchReplies, CheckedRepliesThatCannotMoveInStayAndOneBoxSaysWhy) {
  LinkFixture f;
  writeBytes(f.state.workDir + "/repin/rep0006.rep", "checked");
  writeBytes(f.state.workDir + "/repin/rep0007.rep", "checked too");
  // The directory has to go before a plain file can take its path; after that no reply can be
  // moved in.
  std::filesystem::remove_all(platform::nativePath(f.state.incomingDir));
  writeBytes(f.state.incomingDir, "not a directory");
  f.playWithStandIn();
  RecordingUi ui;
  RcomLink runner(f.launcher);
  const FetchResult r = fetchRepliesWithCounts(f.state, ui, runner);
  EXPECT_EQ(r.fetched, 0u);
  // Two replies are stuck, yet one box is shown; the prompt to connect would have been a second
  // one, so this also proves that the link was not asked.
  ASSERT_EQ(ui.boxes.size(), 1u);
  const std::string arrival = platform::joinPath(f.state.workDir, kReplyArrivalDir);
  EXPECT_TRUE(
      ui.boxes[0].text.ends_with(" It stays in " + arrival + "; the next fetch brings it in."))
      << ui.boxes[0].text;
  EXPECT_EQ(fileNames(arrival), (std::vector<std::string>{"rep0006.rep", "rep0007.rep"}));
  EXPECT_TRUE(f.launcher.starts.empty());
}

TEST(FetchReplies, AFailedDeletionIsAProblemAndTheReplyIsNotFetchedTwice) {
  LinkFixture f;
  writeBytes(f.palm() + "/rep0001.rep", "one");
  f.playWithStandIn();
  auto copyAndList = f.launcher.play;
  f.launcher.play = [&](const std::string& commandFile) {
    const std::string text = platform::readFile(commandFile).value_or("");
    return text.starts_with("del ") ? 1 : copyAndList(commandFile);
  };
  RecordingUi ui;
  RcomLink runner(f.launcher);
  EXPECT_EQ(fetchReplies(f.state, ui, runner), Outcome::Problem);
  EXPECT_EQ(ui.boxes.back().text,
            std::string(kTransferProblem) + ": RCOM ended with exit status 1");
  // The last line is the count, so the reason for the failure is the one before it.
  EXPECT_EQ(ui.lines[ui.lines.size() - 2], "RCOM ended with exit status 1.");
  EXPECT_EQ(ui.lines.back(), "1 reply fetched");
  EXPECT_EQ(fileNames(f.state.incomingDir), (std::vector<std::string>{"rep0001.rep"}));
  // Loaded meanwhile; the palmtop still lists it.
  ASSERT_TRUE(platform::removeFile(f.state.incomingDir + "/rep0001.rep"));
  f.launcher.play = copyAndList;
  const FetchResult again = fetchRepliesWithCounts(f.state, ui, runner);
  EXPECT_EQ(again.outcome, Outcome::Done);
  EXPECT_EQ(again.fetched, 0u);
  EXPECT_EQ(again.fetchedBefore, 1u);
  EXPECT_TRUE(fileNames(f.state.incomingDir).empty());
  EXPECT_TRUE(fileNames(f.palm()).empty());
  // The journal forgets it once the palmtop no longer lists it.
  EXPECT_EQ(fetchRepliesWithCounts(f.state, ui, runner).outcome, Outcome::Done);
  // Only the heading is left: the reply's entry is gone.
  EXPECT_EQ(readBytes(f.state.workDir + "/" + kReplyJournalDir + "/" + kReplyJournalName),
            "MerPsion fetched replies 1\r\n");
}

// A power cut after the delete run must find every reply, its name in the
// incoming directory and the journal on the disk: all of them are flushed
// before the palmtop's copies go.
TEST(FetchReplies, EveryReplyAndTheJournalReachTheDiskBeforeTheDeleteRun) {
  LinkFixture f;
  writeBytes(f.palm() + "/rep0001.rep", "one");
  writeBytes(f.palm() + "/REP0002.REP", "two");
  f.playWithStandIn();
  platform::RecordingFileTrace trace;
  auto copyAndList = f.launcher.play;
  f.launcher.play = [&](const std::string& commandFile) {
    if (platform::readFile(commandFile).value_or("").starts_with("del "))
      trace.record(platform::FileEvent::Remove, "the palmtop's copies");
    return copyAndList(commandFile);
  };
  RecordingUi ui;
  RcomLink link(f.launcher);
  {
    // Records the fetch only; the scope ends before the trace is read.
    platform::FileTraceScope scope(trace);
    ASSERT_EQ(fetchReplies(f.state, ui, link), Outcome::Done);
  }
  const auto records = trace.records();
  // Gives the index of the first matching event. When there is none it marks the test failed and
  // returns the number of records, which is above every valid index, so a comparison that expects
  // it before the deletion fails too.
  auto at = [&](platform::FileEvent event, const std::string& path) {
    for (std::size_t i = 0; i < records.size(); ++i)
      if (records[i].event == event && records[i].path == path) return i;
    ADD_FAILURE() << "no such event for " << path;
    return records.size();
  };
  using platform::FileEvent;
  const std::size_t deleted = at(FileEvent::Remove, "the palmtop's copies");
  using platform::joinPath;
  const std::string arrival = joinPath(f.state.workDir, kReplyArrivalDir);
  const std::string journalDir = joinPath(f.state.workDir, kReplyJournalDir);
  const std::string journal = joinPath(journalDir, kReplyJournalName);
  for (const char* name : {"rep0001.rep", "REP0002.REP"}) {
    // The flush is looked up under the arrival path because the bytes are flushed before the move;
    // the rename is looked up under the name it gives.
    EXPECT_LT(at(FileEvent::Flush, joinPath(arrival, name)), deleted) << name;
    EXPECT_LT(at(FileEvent::Rename, joinPath(f.state.incomingDir, name)), deleted) << name;
  }
  // On POSIX systems a renamed file is sure to keep its new name after a power cut only once its
  // directory is flushed too.
  EXPECT_LT(at(FileEvent::FlushDirectory, f.state.incomingDir), deleted);
  EXPECT_LT(at(FileEvent::Rename, journal), deleted);
#ifdef _WIN32
  // There the rename's write-through puts the new name on the disk: traced
  // for the journal itself.
  EXPECT_LT(at(FileEvent::FlushDirectory, journal), deleted);
#else
  EXPECT_LT(at(FileEvent::FlushDirectory, journalDir), deleted);
#endif
}

// Once the delete run removed its copy, a reply with the same name and
// bytes written later on the palmtop is a new reply, not one fetched before.
TEST(FetchReplies, ANewReplyEqualToOneFetchedBeforeIsFetched) {
  LinkFixture f;
  f.playWithStandIn();
  RecordingUi ui;
  RcomLink link(f.launcher);
  // Both rounds write the same name and bytes; the second shows that a successful deletion cleared
  // the journal's entry.
  for (int round = 1; round <= 2; ++round) {
    writeBytes(f.palm() + "/rep0001.rep", "ok, see you then");
    const FetchResult result = fetchRepliesWithCounts(f.state, ui, link);
    EXPECT_EQ(result.outcome, Outcome::Done) << round;
    EXPECT_EQ(result.fetched, 1u) << round;
    // A stale entry would make this 1 in round 2, and the new reply would be deleted on the
    // palmtop without ever coming in.
    EXPECT_EQ(result.fetchedBefore, 0u) << round;
    EXPECT_TRUE(fileNames(f.palm()).empty()) << round;
    ASSERT_TRUE(platform::removeFile(f.state.incomingDir + "/rep0001.rep"));  // loaded meanwhile
  }
  EXPECT_EQ(readBytes(f.state.workDir + "/" + kReplyJournalDir + "/" + kReplyJournalName),
            "MerPsion fetched replies 1\r\n");
}

TEST(FetchReplies, AReplyWhoseNameNoDelLineCanCarryIsLeftForTheUser) {
  MERPSION_POSIX_ONLY("a quote in a file name, which Windows does not allow");
  LinkFixture f;
  writeBytes(f.palm() + "/rep\"q.rep", "quoted");
  writeBytes(f.palm() + "/rep0002.rep", "two");
  f.playWithStandIn();
  RecordingUi ui;
  RcomLink runner(f.launcher);
  const FetchResult r = fetchRepliesWithCounts(f.state, ui, runner);
  EXPECT_EQ(r.outcome, Outcome::Done);
  // The odd name hinders only the deletion: both replies come in, and leaving one on the palmtop
  // still counts as Done.
  EXPECT_EQ(r.fetched, 2u);
  EXPECT_EQ(r.leftOnPalmtop, (std::vector<std::string>{"rep\"q.rep"}));
  EXPECT_NE(std::find(ui.lines.begin(), ui.lines.end(),
                      "The reply rep\"q.rep stays on the palmtop: its name cannot be written "
                      "into the RCOM command file. Delete it there by hand; it is not fetched "
                      "again."),
            ui.lines.end());
  ASSERT_EQ(f.launcher.starts.size(), 2u);
  EXPECT_EQ(f.launcher.starts[1].commandFile, "del m:\\merpsion\\rep0002.rep\r\n");
  EXPECT_EQ(fileNames(f.palm()), (std::vector<std::string>{"rep\"q.rep"}));
  // Fetched again, it is not brought in twice.
  ASSERT_TRUE(platform::removeFile(f.state.incomingDir + "/rep\"q.rep"));
  // The palmtop still lists the quoted reply, so the journal has kept its entry and the copy is
  // dropped.
  const FetchResult again = fetchRepliesWithCounts(f.state, ui, runner);
  EXPECT_EQ(again.outcome, Outcome::Done);
  EXPECT_EQ(again.fetched, 0u);
  EXPECT_EQ(fileNames(f.state.incomingDir), (std::vector<std::string>{"rep0002.rep"}));
  EXPECT_EQ(f.launcher.starts.size(), 3u);  // nothing to delete: no second run
}

TEST(FetchReplies, CancelLeavesTheCommandFileAndTouchesNothing) {
  LinkFixture f;
  writeBytes(f.palm() + "/rep0001.rep", "one");
  RecordingUi ui;
  // Answers the prompt to connect. No play function is set, as the link program must not start.
  ui.answers = {BoxAnswer::Cancel};
  RcomLink runner(f.launcher);
  EXPECT_EQ(fetchReplies(f.state, ui, runner), Outcome::Cancelled);
  EXPECT_EQ(ui.boxes.size(), 1u);
  // The command file is written before the prompt, so it is there after a cancel; no staging
  // directory or journal is.
  EXPECT_EQ(fileNames(f.state.workDir), (std::vector<std::string>{"merpsion.bat"}));
  EXPECT_TRUE(f.launcher.starts.empty());
  EXPECT_EQ(fileNames(f.palm()), (std::vector<std::string>{"rep0001.rep"}));
}

}  // namespace
}  // namespace merpsion
