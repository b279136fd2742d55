// SPDX-License-Identifier: GPL-3.0-or-later
// merpsion-cli get-messages when things go wrong, and its options: a full
// disk, a locked store, a cancelled selection, missing tables and files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "app/startup.h"
#include "export/get_messages.h"
#include "storemaker/store_maker.h"
#include "support/cycle_workspace.h"
#include "support/recording_ui.h"
#include "support/temp_dir.h"
#include "support/test_messages.h"
#include "support/test_process.h"

namespace merpsion {
namespace {

using storemaker::MessageRecord;
using testing::builtProgram;
using testing::fileNames;
using testing::readBytes;
using testing::runProcess;
using testing::TempDir;

const std::string cli = builtProgram("merpsion-cli");

// The id is part of the subject, so messages with different ids never share a subject record. That
// is why the subject and message counts agree in the group indexes expected below. By default the
// message is unread.
MessageRecord news(const std::string& group, const std::string& id, std::int64_t read = 0,
                   std::string body = "text") {
  return testing::storedMessage(read, group, "Subject of " + id, id, "21 Oct 1998 10:00:00", "a@x",
                                "A", testing::onePiece(std::move(body)));
}

// Builds Mail with one unread and one read message, g:one with the same, and g:two with one
// unread. The subscribed names are written as raw text, so that a test can choose the line ends
// and can leave out a group that has a table. Tests that add messages rely on g:one being
// tables[1].
storemaker::StoreContents threeGroups(const std::string& subscribed) {
  storemaker::StoreContents contents;
  contents.iniInfo = storemaker::iniRecords("Ann", "a@x", "1", "", {});
  contents.iniInfo[1][3] = subscribed;
  MessageRecord mail = news("", "<mail>");
  mail.read = std::nullopt;  // a null Read counts as unread
  contents.tables.push_back({"Mail", {mail, news("", "<mail-read>", -1)}});
  contents.tables.push_back({"g:one", {news("g.one", "<1a>"), news("g.one", "<1b>", -1)}});
  contents.tables.push_back({"g:two", {news("g.two", "<2a>")}});
  return contents;
}

using Workspace = testing::StoreWorkspace;

// Splits at each line feed. What follows the last one is dropped, so "a\nb" gives only "a", and a
// carriage return stays at the end of its line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t p = 0, n;
  while ((n = text.find('\n', p)) != std::string::npos) {
    out.push_back(text.substr(p, n - p));
    p = n + 1;
  }
  return out;
}

// The runs share one workspace, so each must replace the set of the one before. Without options
// g.two is left out although it is subscribed. Naming g.two before g.one does not change the order
// in the index. A subject record takes 84 bytes, so g.two starts at 168 once g.one has two
// subjects.
TEST(ExportOptions, SelectionFromTheOptions) {
  Workspace ws(threeGroups("g.one\r\ng.two\r\n"));
  struct Case {
    std::vector<std::string> args;
    std::string groupIndex;
  } cases[] = {
      {{}, "0000000 001 *  1 Mail\r\n0000084 001 *  1 g.one\r\n"},
      {{"--no-mail"}, "0000000 001 *  1 g.one\r\n"},
      {{"--group", "g.two", "--group", "g.one"},
       "0000000 001 *  1 Mail\r\n0000084 001 *  1 g.one\r\n0000168 001 *  1 g.two\r\n"},
      {{"--all-groups", "--include-read-news", "--no-mail"},
       "0000000 002 *  2 g.one\r\n0000168 001 *  1 g.two\r\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"get-messages"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = runProcess(cli, args, ws.program);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The progress text has 18 lines, blank ones included, whichever groups are chosen. A warning
    // would add to them.
    EXPECT_EQ(lines(r.out).size(), 18u) << r.out;
    EXPECT_EQ(readBytes(ws.out("grouplst.lst")), c.groupIndex);
  }
}

// Tells apart two kinds of refusal. A command line that is wrong in itself ends with status 2 and
// the usage text. One that is well formed but does not fit the store ends with status 1 and a
// message, without the usage text.
TEST(ExportOptions, UsageErrors) {
  Workspace ws(threeGroups("g.one\r\n"));
  // Planted before the refused runs and looked for at the end, to show that none of them touched
  // the outgoing directory.
  testing::writeBytes(ws.out("old.msg"), "old");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"get-messages", "--group"},
                                               {"get-messages", "--all-groups", "--group", "g.one"},
                                               {"get-messages", "--extra"}}) {
    const auto r = runProcess(cli, args, ws.program);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_NE(r.err.find("usage"), std::string::npos);
  }
  // A group the store does not list is a problem, answered with the list.
  const auto unknown = runProcess(cli, {"get-messages", "--group", "g.nope"}, ws.program);
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("\"g.nope\" is not a subscribed newsgroup"), std::string::npos)
      << unknown.err;
  EXPECT_NE(unknown.out.find("   g.one   "), std::string::npos) << unknown.out;
  EXPECT_EQ(unknown.out.find("usage"), std::string::npos);
  // The tables are there but the list of subscribed names is empty, and it is the list that
  // decides.
  Workspace none(threeGroups(""));
  const auto r = runProcess(cli, {"get-messages"}, none.program);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no subscribed newsgroup"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("usage"), std::string::npos);
  EXPECT_EQ(fileNames(ws.outgoing()), std::vector<std::string>{"old.msg"});
}

TEST(ExportOptions, SubscribedListKeepsEveryName) {
  // LF alone, CR LF, and a last name without a line end.
  Workspace ws(threeGroups("g.one\ng.two\r\n\r\ng.last"));
  const auto r = runProcess(cli, {"get-messages", "--group", "g.two"}, ws.program);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The count of 4 includes the empty name between g.two and g.last. Mail stands after the blank
  // line and is not counted.
  EXPECT_EQ(readBytes(ws.out("newsgrp.lst")), "4\r\n\r\nMail\r\ng.one\r\ng.two\r\n\r\ng.last\r\n");
}

TEST(ExportFaults, FullDiskKeepsTheOldSet) {
  MERPSION_POSIX_ONLY(merpsion::testing::kFullDiskIsPosixOnly);
  storemaker::StoreContents contents = threeGroups("g.one\r\n");
  // A body of 60000 bytes is larger than the limit of 20000 given to the run below, so writing
  // this group's message file must fail partway through the export.
  contents.tables[1].messages.push_back(news("g.one", "<big>", 0, std::string(60000, 'b')));
  Workspace ws(contents);
  testing::writeBytes(ws.out("msg00009.msg"), "from the last run");
  const auto r = runProcess(cli, {"get-messages"}, ws.program, 20000);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // Gathers the lines that carry a message to the user. There must be exactly one, so that a
  // single failed write is not reported again by the steps that follow it.
  std::vector<std::string> boxes;
  for (const auto& l : lines(r.err))
    if (l.rfind("Get messages: ", 0) == 0) boxes.push_back(l);
  ASSERT_EQ(boxes.size(), 1u) << r.err;
  EXPECT_NE(boxes[0].find(".msg could not be written: file too large."), std::string::npos)
      << boxes[0];
  EXPECT_EQ(r.out.find("Processing complete"), std::string::npos);
  // What topsion held stays as it was; the new set was written aside.
  EXPECT_EQ(fileNames(ws.outgoing()), std::vector<std::string>{"msg00009.msg"});
  EXPECT_EQ(readBytes(ws.out("msg00009.msg")), "from the last run");
  // The run made no working directory that it leaves behind empty.
  EXPECT_EQ(fileNames(ws.program),
            (std::vector<std::string>{"merpsion.ini", "merpsion.lock", "merpsion.log",
                                      "merpsion.sel", "topsion"}));
}

// Under a file size limit (ulimit -f) with SIGXFSZ as the shell leaves it:
// the run reports the full file and logs its end instead of dying of the
// signal, and the last whole set stays whole.
TEST(ExportFaults, AFileSizeLimitIsReportedAndTheLastWholeSetKept) {
  MERPSION_POSIX_ONLY(merpsion::testing::kFullDiskIsPosixOnly);
  storemaker::StoreContents contents = threeGroups("g.one\r\n");
  contents.tables[1].messages.push_back(news("g.one", "<big>", 0, std::string(60000, 'b')));
  Workspace ws(contents);
  // A first run without the limit makes a whole set, big message included. This also shows that it
  // is the limit, and not the store, that makes the second run fail.
  ASSERT_EQ(runProcess(cli, {"get-messages", "--all-groups"}, ws.program).status, 0);
  std::vector<std::pair<std::string, std::string>> set;
  for (const auto& name : fileNames(ws.outgoing())) set.emplace_back(name, readBytes(ws.out(name)));
  // Four of the files are lists: grouplst.lst, groups.lst, newsgrp.lst and subjects.lst. More than
  // four means that message files are there as well.
  ASSERT_GT(set.size(), 4u);
  // 40 blocks of 512 bytes: the big message's file cannot be written.
  const auto r = runProcess(
      "/bin/sh", {"-c", "ulimit -f 40; exec '" + cli + "' get-messages --all-groups"}, ws.program);
  // The shell's exec put the program in its own place, so this is the run's own status. 40 blocks
  // are 20480 bytes, about a third of the big body.
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("could not be written: file too large."), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Processing complete"), std::string::npos);
  std::vector<std::pair<std::string, std::string>> after;
  for (const auto& name : fileNames(ws.outgoing()))
    after.emplace_back(name, readBytes(ws.out(name)));
  // Compares names and bytes together, so a file that was added, lost or shortened shows up.
  EXPECT_EQ(after, set);
  // The directory for the unfinished set, beside the outgoing one, must be gone after the failure.
  EXPECT_FALSE(std::filesystem::exists(ws.outgoing() + "-part"));
  EXPECT_NE(readBytes(ws.program + "/merpsion.log").find(" get-messages: ended with a problem"),
            std::string::npos);
}

// A work directory that is a symbolic link is not emptied through it: the
// run refuses, and the files where it leads stay.
TEST(ExportFaults, AWorkDirectoryThatIsALinkIsRefusedAndWhereItLeadsKept) {
  MERPSION_POSIX_ONLY("symbolic links, which need a privilege on Windows");
  Workspace ws(threeGroups("g.one\r\n"));
  const std::string elsewhere = ws.dir.file("user");
  testing::writeBytes(elsewhere + "/letter.txt", "mine");
  testing::writeBytes(elsewhere + "/notes.txt", "mine too");
  // Whatever stands at this path has to go first, because a link cannot be created over an
  // existing entry.
  std::filesystem::remove_all(ws.program + "/files");
  std::filesystem::create_directory_symlink(elsewhere, ws.program + "/files");
  const auto r = runProcess(cli, {"get-messages", "--all-groups"}, ws.program);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("Get messages: The directory " + ws.program +
                       "/files is a symbolic link. MerPsion empties it at every export"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(fileNames(elsewhere), (std::vector<std::string>{"letter.txt", "notes.txt"}));
  // The link itself must also survive. is_symlink looks at the entry and does not follow it, so a
  // real directory put in its place would fail here.
  EXPECT_TRUE(std::filesystem::is_symlink(ws.program + "/files"));
}

TEST(ExportFaults, LockedStoreChangesNothing) {
  Workspace ws(threeGroups("g.one\r\n"));
  testing::writeBytes(ws.out("msg00001.msg"), "from the last run");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((ws.store + "/merrow.mdb").c_str(), &db), SQLITE_OK);
  // An exclusive transaction keeps other connections from reading as well as from writing under
  // SQLite's rollback journal. The update is never committed.
  ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE; UPDATE \"Mail\" SET \"Read\" = 0;", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  // A steady clock is not moved by changes to the system time, so the wait measured here cannot
  // come out too short for that reason.
  const auto start = std::chrono::steady_clock::now();
  const auto r = runProcess(cli, {"get-messages"}, ws.program);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lock is given up only after the run has ended. Released earlier, it would let the run get
  // through while it waits.
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(r.status, 1);
  // Not even the first progress line may appear: the run has to find the store locked before it
  // begins to tidy up.
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
  EXPECT_NE(r.err.find("Get messages: The message store "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("is locked by another program"), std::string::npos) << r.err;
  EXPECT_GE(waited, std::chrono::seconds(2));  // it waited for the lock before giving up
  EXPECT_EQ(fileNames(ws.outgoing()), std::vector<std::string>{"msg00001.msg"});
  EXPECT_EQ(readBytes(ws.out("msg00001.msg")), "from the last run");
}

// The same run in process, where the selection can be cancelled and the
// state looked at.
struct InProcess {
  // Declared first and so destroyed last, after the state and the ui that work with paths beneath
  // it.
  TempDir dir;
  AppState state;
  testing::RecordingUi ui;
  // Prepares a store and a program directory as the command line run would find them. The checks
  // here are EXPECTs, because GoogleTest's ASSERTs return from the function and cannot be used in
  // a constructor.
  explicit InProcess(const storemaker::StoreContents& contents) {
    storemaker::writeStore(dir.file("merrow"), contents);
    std::filesystem::create_directories(dir.file("prog"));
    EXPECT_EQ(settleWorkingDirectories(state, dir.file("prog")).reason(), "");
    state.settings.merrowdir = dir.file("merrow");
    finishStartup(state);
  }
};

TEST(ExportFaults, CancelDeletesNothing) {
  InProcess p(threeGroups("g.one\r\n"));
  // One old file in each of the two directories that a completed run clears. Both must outlast the
  // cancelled run.
  testing::writeBytes(p.state.outgoingDir + "/groups.lst", "old");
  testing::writeBytes(p.state.workDir + "/x.tmp", "old");
  // Text from before the run. It has to be gone afterwards, even though the run is cancelled.
  p.ui.lines = {"earlier"};
  p.ui.selector = [](NewsgroupSelection& s) {
    // The selection arrives with the subscribed names filled in and g.one already chosen, although
    // g:two has a table too. Returning false cancels.
    EXPECT_EQ(s.entries, std::vector<std::string>{"g.one"});
    EXPECT_EQ(s.selected, std::vector<bool>{true});
    return false;
  };
  EXPECT_EQ(getMessages(p.state, p.ui), Outcome::Cancelled);
  EXPECT_TRUE(p.ui.lines.empty());
  EXPECT_TRUE(p.ui.boxes.empty());
  EXPECT_EQ(fileNames(p.state.outgoingDir), std::vector<std::string>{"groups.lst"});
  EXPECT_EQ(fileNames(p.state.workDir), std::vector<std::string>{"x.tmp"});
  p.ui.selector = nullptr;  // a later run behaves normally
  EXPECT_EQ(getMessages(p.state, p.ui), Outcome::Done);
  // The same x.tmp that survived the cancelled run is now removed, which shows that the second run
  // did its tidying.
  EXPECT_TRUE(fileNames(p.state.workDir).empty());
  EXPECT_EQ(p.ui.beeps, 4);
}

TEST(ExportFaults, MissingTableAndLongFileAreReportedInTheSet) {
  // g.gone is subscribed but has no table, while g:two has a table but is not subscribed. Neither
  // gives any messages.
  storemaker::StoreContents contents = threeGroups("g.gone\r\ng.one\r\n");
  contents.tables[1].messages.push_back(news("g.one", "<long>"));
  contents.tables[1].messages.back().mes[0] = "This message was too long for the database";
  // The store gets no long file of this name, so the text cannot be found when the message is
  // exported.
  contents.tables[1].messages.back().mes[1] = "\\LONG\\MISSING.TXT";
  InProcess p(contents);
  p.ui.selector = [](NewsgroupSelection& s) {
    // In the order of the subscribed names, g.gone and then g.one.
    s.selected = {true, true};
    return true;
  };
  ASSERT_EQ(getMessages(p.state, p.ui), Outcome::Done) << p.ui.boxLines().front();
  // The usual 18 lines and two warnings, one for the missing group and one for the long message.
  ASSERT_EQ(p.ui.lines.size(), 20u);
  // The three are the unread mail, <1a> and <long>. <1b> is read and stays out.
  EXPECT_EQ(p.ui.lines.back(), "   3 messages in 2 groups");  // Mail and g.one
  EXPECT_EQ(p.ui.lines[5], "   The group g.gone is not in the message store; skipped.");
  EXPECT_EQ(p.ui.lines[6], "");
  EXPECT_NE(std::find(p.ui.lines.begin(), p.ui.lines.end(),
                      "   1 long message could not be read (1 is missing); the palmtop shows "
                      "\"[The text of this message could not be read]\" in its place."),
            p.ui.lines.end());
  // Mail is file 1 and g.one file 2, so the skipped group uses up no number.
  const std::string file = readBytes(p.state.outgoingDir + "/msg00002.msg");
  // The first line end closes the counted line and the second closes the message, so nothing
  // follows the notice.
  EXPECT_NE(file.find("[The text of this message could not be read]\r\n\r\n"), std::string::npos);
  // The null Read of <mail> counts as unread.
  EXPECT_EQ(readBytes(p.state.outgoingDir + "/grouplst.lst").substr(0, 23),
            "0000000 001 *  1 Mail\r\n");
}

}  // namespace
}  // namespace merpsion
