// SPDX-License-Identifier: GPL-3.0-or-later
// The mounted-palmtop link on a directory laid out as plpfuse lays out a
// palmtop (DIR/M:/merpsion).
#include "link/mount_link.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <thread>

#include "link/fake_link.h"
#include "link/fetch_replies.h"
#include "link/send_files.h"
#include "platform/file_trace.h"
#include "platform/files.h"
#include "platform/mounted_files.h"
#include "support/recording_ui.h"

namespace merpsion {
namespace {

namespace fs = std::filesystem;
using testing::fileNames;
using testing::LinkFixture;
using testing::readBytes;
using testing::RecordingUi;
using testing::writeBytes;

// A program directory whose settings choose the palmtop mounted at psion/,
// with drive M there and no \merpsion yet.
struct MountFixture : LinkFixture {
  // Makes the drive directory but not the folder under it. Tests that start with a palmtop already
  // in use create folder() themselves, while the first test relies on its absence to see the link
  // make it.
  MountFixture() {
    state.settings.link = LinkKind::Mount;
    state.settings.mountdir = dir.file("psion");
    fs::create_directories(drive());
  }
  std::string drive() const { return dir.file("psion/M:"); }
  std::string folder() const { return dir.file("psion/M:/merpsion"); }
  // Each list file holds its own name as its text, so the lists come to 12 + 10 + 12 + 11 = 45
  // bytes whatever the messages are. A test that checks a byte total adds the length of messages
  // to that.
  void writeSet(const std::string& messages) {
    writeBytes(state.outgoingDir + "/msg00001.msg", messages);
    for (const char* list : {"grouplst.lst", "groups.lst", "subjects.lst", "newsgrp.lst"})
      writeBytes(state.outgoingDir + "/" + list, list);
  }
};

TEST(MountLink, SendsAndFetchesOnTheMountedDrive) {
  MountFixture f;
  f.writeSet("new messages");
  RecordingUi ui;
  // Held by pointer so that the test can end this link halfway, before a second one needs the same
  // folder.
  auto link = std::make_unique<MountLink>();
  ASSERT_EQ(sendFilesToPsion(f.state, ui, *link), Outcome::Done);
  EXPECT_EQ(ui.boxLines(),
            (std::vector<std::string>{"Psion link: Please connect your Psion",
                                      "Psion link: " + std::string(kSendCompleted)}));
  // 57 is the 12 bytes of "new messages" plus the 45 bytes of the four lists. Adding or renaming a
  // list in writeSet changes this number.
  EXPECT_EQ(ui.lines,
            (std::vector<std::string>{"   Sending to the palmtop...",
                                      "Made the folder \\merpsion on the Psion's drive M.",
                                      "57 bytes sent, the byte totals agree"}));
  EXPECT_EQ(fileNames(f.folder()), fileNames(f.state.outgoingDir));
  EXPECT_EQ(readBytes(f.folder() + "/msg00001.msg"), "new messages");

  // The next set replaces this one (whatever the letter case on the
  // palmtop); replies and other files stay.
  fs::rename(f.folder() + "/msg00001.msg", f.folder() + "/MSG00001.MSG");
  // The new set has no file of this name, so overwriting alone would leave it there. It goes only
  // if the old set is removed by pattern.
  writeBytes(f.folder() + "/msg00002.msg", "old");
  writeBytes(f.folder() + "/REP0001.REP", "To: a\r\n\r\nreply one\r\n");
  // A name with a space in it has to come through the listing, the copy and the deletion whole.
  writeBytes(f.folder() + "/rep 2.rep", "To: b\r\n\r\nreply two\r\n");
  writeBytes(f.folder() + "/notes.txt", "mine");
  f.writeSet("newer");
  ASSERT_EQ(sendFilesToPsion(f.state, ui, *link), Outcome::Done);
  // The names are in byte order, capitals before small letters. One msg00001.msg in the list shows
  // that the old MSG00001.MSG went, and did not stay beside the new file where the file system
  // tells case apart.
  EXPECT_EQ(fileNames(f.folder()),
            (std::vector<std::string>{"REP0001.REP", "grouplst.lst", "groups.lst", "msg00001.msg",
                                      "newsgrp.lst", "notes.txt", "rep 2.rep", "subjects.lst"}));
  EXPECT_EQ(readBytes(f.folder() + "/msg00001.msg"), "newer");

  link.reset();  // the operation ends, and lets the palmtop's folder go
  MountLink again;
  const FetchResult fetched = fetchRepliesWithCounts(f.state, ui, again);
  EXPECT_EQ(fetched.outcome, Outcome::Done);
  // Only the two replies count; the messages, the lists and notes.txt lie in the same folder and
  // are passed over.
  EXPECT_EQ(fetched.fetched, 2u);
  EXPECT_EQ(fileNames(f.state.incomingDir), (std::vector<std::string>{"REP0001.REP", "rep 2.rep"}));
  EXPECT_EQ(readBytes(f.state.incomingDir + "/rep 2.rep"), "To: b\r\n\r\nreply two\r\n");
  // A fetch also takes the replies off the palmtop, so neither name may be left in the folder.
  EXPECT_EQ(testing::entryCount(f.folder(), "rep 2.rep"), 0);
  EXPECT_EQ(testing::entryCount(f.folder(), "REP0001.REP"), 0);
}

// The file work runs in the mount worker, and still every fetched reply is
// on the disk before its copy on the palmtop goes.
TEST(MountLink, EveryFetchedReplyIsFlushedBeforeItsCopyOnThePalmtopGoes) {
  MountFixture f;
  fs::create_directories(f.folder());
  writeBytes(f.folder() + "/rep0001.rep", "To: a\r\n\r\nreply one\r\n");
  writeBytes(f.folder() + "/REP0002.REP", "To: b\r\n\r\nreply two\r\n");
  RecordingUi ui;
  MountLink link;
  platform::RecordingFileTrace trace;
  {
    // The scope covers the fetch alone, so the files written above leave no records to be mistaken
    // for its steps. The trace is declared outside it because the records are read after the scope
    // has ended.
    platform::FileTraceScope scope(trace);
    ASSERT_EQ(fetchReplies(f.state, ui, link), Outcome::Done);
  }
  const auto records = trace.records();
  // Gives the position of the first record with this event and path. A missing one fails the test
  // here and gives records.size(). That matters for a missing Remove: every real position is less
  // than that, so the comparisons below would pass by themselves.
  auto at = [&](platform::FileEvent event, const std::string& path) {
    for (std::size_t i = 0; i < records.size(); ++i)
      if (records[i].event == event && records[i].path == path) return i;
    ADD_FAILURE() << "no such event for " << path;
    return records.size();
  };
  // A reply is first written into this directory under the work directory and is then renamed into
  // the incoming one. The flush is therefore looked up under the arrival path and the rename under
  // the final path.
  const std::string arrival = f.state.workDir + "/" + kReplyArrivalDir;
  for (const char* name : {"rep0001.rep", "REP0002.REP"}) {
    // The deletion on the palmtop must come after both the flush and the rename. With the removal
    // any earlier, a crash in between could lose the only copy of a reply. The order of flush and
    // rename between themselves is not checked.
    const std::size_t removed = at(platform::FileEvent::Remove, f.folder() + "/" + name);
    EXPECT_LT(at(platform::FileEvent::Flush, arrival + "/" + name), removed) << name;
    EXPECT_LT(at(platform::FileEvent::Rename, f.state.incomingDir + "/" + name), removed) << name;
  }
  EXPECT_TRUE(fileNames(f.folder()).empty());
}

TEST(MountLink, WhatACutSendLeftIsRemovedOnTheNextConnection) {
  MountFixture f;
  // In capitals, though kSendStagingFolder is in small letters: the leftover must be found
  // whatever its case, and the line shown to the user gives the name as it stands on the drive.
  fs::create_directories(f.folder() + "/MPNEW");
  writeBytes(f.folder() + "/MPNEW/msg00001.msg", "part");
  writeBytes(f.folder() + "/msg00001.msg", "the old set");
  RecordingUi ui;
  MountLink link;
  std::vector<PalmtopListing> listings;
  // A plain fetch is enough to set off the clearing; it need not be another send. With
  // AlreadyConnected the caller has done the asking.
  const LinkRun run = link.fetchFiles(f.state, ui, {"*.msg"}, f.state.incomingDir, listings,
                                      ConnectPrompt::AlreadyConnected);
  EXPECT_TRUE(run.completed()) << run.reason;
  EXPECT_EQ(ui.lines, (std::vector<std::string>{"Removed the part-written files a cut transfer "
                                                "left on the Psion in \\merpsion\\MPNEW."}));
  // The old set is still there, since fetchFiles copies and leaves deleting to deleteFiles.
  EXPECT_EQ(fileNames(f.folder()), (std::vector<std::string>{"msg00001.msg"}));
  ASSERT_EQ(listings.size(), 1u);
  // "the old set" is 11 bytes. The 4 bytes of "part" in the staging folder have the same file name
  // but must not be counted or fetched.
  EXPECT_EQ(listings[0].total, 11u);
  EXPECT_EQ(readBytes(f.state.incomingDir + "/msg00001.msg"), "the old set");
}

TEST(MountLink, ANotMountedOrWrongDriveIsSaidPlainly) {
  {
    MountFixture f;
    // The mount directory itself stays and is empty, which is read as no link at all and so as
    // NotConnected.
    fs::remove_all(f.drive());  // plpfuse not running: an empty directory
    f.writeSet("x");
    RecordingUi ui;
    MountLink link;
    EXPECT_EQ(sendFilesToPsion(f.state, ui, link), Outcome::NotConnected);
    const std::string said = std::string(kNotConnected) + ": nothing is mounted at " +
                             f.state.settings.mountdir + " (start the link with merpsion-link-up).";
    EXPECT_EQ(ui.boxes.back().text, said);
    EXPECT_EQ(ui.lines.back(), said);
  }
  {
    MountFixture f;
    fs::remove_all(f.drive());
    // With some other drive there, the link is up and the setting is what does not fit. The
    // outcome is then Problem, and the message names the drives found so that the user can choose.
    fs::create_directories(f.dir.file("psion/C:"));
    f.writeSet("x");
    RecordingUi ui;
    MountLink link;
    EXPECT_EQ(sendFilesToPsion(f.state, ui, link), Outcome::Problem);
    EXPECT_EQ(ui.boxes.back().text, "The Psion's drive M is not in " + f.state.settings.mountdir +
                                        " (it shows C:); choose the drive in Setup.");
  }
}

// The expected reasons are only beginnings, because the system's own words follow the path and
// differ between platforms. A full drive and a refused permission count as LinkFailed, not
// NotConnected: the palmtop did answer.
TEST(MountLink, TheMountsAnswersBecomeWhatAPsionOwnerUnderstands) {
  struct Case {
    int error;
    TransferResult result;
    const char* reason;
  } cases[] = {
#ifndef _WIN32
      {ENOMEDIUM, TransferResult::NotConnected,
       "The Psion is not connected (is it switched on and the cable in?) [M:/x: "},
      {ENODEV, TransferResult::NotConnected, "The Psion is not connected"},
      {ENOTCONN, TransferResult::NotConnected, "The Psion is not connected"},
#endif
      {ENOSPC, TransferResult::LinkFailed, "The Psion's drive M is full [M:/x: "},
      {EACCES, TransferResult::LinkFailed, "M:/x: permission denied"},
  };
  for (const auto& c : cases) {
    const LinkRun run =
        mountFaultRun(platform::systemFailure({c.error, std::generic_category()}), "M:/x", "M");
    EXPECT_EQ(run.result, c.result) << c.reason;
    EXPECT_TRUE(run.reason.starts_with(c.reason)) << run.reason;
  }
}

TEST(MountLink, TheFolderIsLockedAgainstAnotherProgramDirectory) {
  MountFixture f;
  fs::create_directories(f.folder());
  RecordingUi ui;
  MountLink first, second;
  // The folder is empty, so deleting a name that is not there counts as completed. The call also
  // leaves first holding the lock, which lasts beyond the operation for as long as the link lives.
  ASSERT_TRUE(
      first.deleteFiles(f.state, ui, {"rep0001.rep"}, ConnectPrompt::AlreadyConnected).completed());
  const LinkRun run =
      second.deleteFiles(f.state, ui, {"rep0001.rep"}, ConnectPrompt::AlreadyConnected);
  // Both links are in this one process and share one state, so the lock has to tell links apart,
  // not just programs.
  EXPECT_EQ(run.result, TransferResult::Busy);
  EXPECT_EQ(ui.boxes.back().text,
            "Another MerPsion (of another program directory) is working on the Psion's folder " +
                f.folder() + "; try again when it has ended.");
}

#ifndef _WIN32
// A palmtop that never answers: a named pipe nobody writes blocks the read
// of a "reply" for ever, as a silent palmtop blocks plpfuse's read.
TEST(MountLink, ASilentPalmtopEndsWithAMessageAfterTheTimeLimit) {
  // The limit is set to 1 second to keep the test short, which also checks the singular in the
  // message.
  MountFixture f;
  fs::create_directories(f.folder());
  const std::string pipe = f.folder() + "/rep0001.rep";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  f.state.settings.linktimeout = 1;
  RecordingUi ui;
  {
    // The link ends with this inner block, while its worker still waits on the pipe. Its
    // destructor must return all the same, or the test would hang here.
    MountLink link;
    const FetchResult result = fetchRepliesWithCounts(f.state, ui, link);
    EXPECT_EQ(result.outcome, Outcome::NotConnected);
    EXPECT_EQ(ui.boxes.back().text,
              "The Psion did not answer within 1 second (is it switched on and the cable in?)");
    EXPECT_TRUE(fileNames(f.state.incomingDir).empty());
  }
  // Let the worker that was left waiting go.
  const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
  // Opening the pipe for writing and closing it again gives the waiting reader an end of file. If
  // no reader is left, O_NONBLOCK makes the open fail at once instead of waiting, and fd is -1.
  // The pause gives the worker time to finish.
  if (fd >= 0) ::close(fd);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}
#endif

}  // namespace
}  // namespace merpsion
