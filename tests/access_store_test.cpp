// SPDX-License-Identifier: GPL-3.0-or-later
// merpsion-cli on a real Access merrow.mdb: the export gives what the SQLite
// form of the same store gives, the whole round (replies loaded, read marks
// set) leaves the store the SQLite form's round leaves, writes refuse before
// changing anything while the offline reader has the store open, and a
// damaged file or a file that is no store is reported.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "store/store.h"
#include "support/access_fixtures.h"
#include "support/cycle_workspace.h"
#include "support/jet_tools.h"
#include "support/store_steps.h"
#include "support/temp_dir.h"

namespace merpsion {
namespace {

namespace fs = std::filesystem;
using testing::fileNames;
using testing::readBytes;

// Every file of a directory with its bytes.
// A program directory set up on a store directory.
struct Program {
  // The working directory of every run below, so the settings file and the exported topsion
  // directory land here.
  std::string dir;
  // The directory has to exist before setup runs, because cli() starts the program inside it. A
  // failed setup is reported with both output streams, but construction goes on, so the commands
  // that follow in the test fail too.
  explicit Program(std::string d, const std::string& store) : dir(std::move(d)) {
    fs::create_directories(dir);
    const auto r = cli({"setup", "--merrowdir", store});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
  // Each call is a new process, so one command hands its results to the next only through files in
  // dir and in the store directory.
  testing::ProcessResult cli(const std::vector<std::string>& args) const {
    return testing::runProcess(testing::builtProgram("merpsion-cli"), args, dir);
  }
};

// The SQLite form is the yardstick: no expected text is written here, and each selection runs once
// against each form. The two program directories keep the exports apart, so one run cannot
// overwrite the files the other is compared with.
TEST(AccessStore, EverySelectionGivesTheSetOfTheSqliteForm) {
  MERPSION_NEEDS_ACCESS_READER();
  const std::vector<std::vector<std::string>> selections = {
      {},
      {"--all-groups"},
      {"--all-groups", "--include-read-news"},
      {"--no-mail", "--group", "merrow.chat", "--include-read-news"},
      {"--group", "merrow.empty", "--group", "merrow.gone"},
  };
  for (const auto& f : testing::kAccessFixtures) {
    testing::TempDir dir;
    testing::layOutBoth(f, dir.file("sqlite"), dir.file("access"));
    const Program sqlite(dir.file("p1"), dir.file("sqlite"));
    const Program access(dir.file("p2"), dir.file("access"));
    // The demo store's group names come from the store.
    std::vector<std::vector<std::string>> cases = selections;
    // Keeps the first three selections, the ones that name no group. The order of the list above
    // therefore matters: a selection with a group name has to come after them.
    if (f.file == "demo.mdb") cases.resize(3);
    for (const auto& args : cases) {
      std::vector<std::string> command{"get-messages"};
      command.insert(command.end(), args.begin(), args.end());
      SCOPED_TRACE(f.file + " " + ::testing::PrintToString(args));
      const auto a = sqlite.cli(command);
      const auto b = access.cli(command);
      // This run supplies the expected values, so the test stops if it fails; a failure of the
      // Access run is only recorded and the comparison still goes on.
      ASSERT_EQ(a.status, 0) << a.out << a.err;
      EXPECT_EQ(b.status, 0) << b.out << b.err;
      EXPECT_EQ(b.out, a.out);
      // Compares the exported files as well as the printed text, since a wrong message file need
      // not show in the output.
      EXPECT_EQ(testing::fileContents(access.dir + "/topsion"),
                testing::fileContents(sqlite.dir + "/topsion"));
      // Two exports that are both nearly empty would also compare equal; asking for at least five
      // files rules that out.
      EXPECT_GT(fileNames(sqlite.dir + "/topsion").size(), 4u);
    }
  }
}

// A whole cycle's workspace whose store is the Access file edge.mdb.
struct AccessCycle : testing::CycleWorkspace {
  // The base class is built first, so dir and storeDir are ready here. The Access form goes where
  // the workspace's commands look for the store, the SQLite form to a directory beside it.
  AccessCycle() { testing::layOutBoth(testing::kAccessFixtures[0], dir.file("sqlite"), storeDir); }
};

// The export, send and fetch come before the lock file appears, so that a reply is waiting and the
// palmtop side is filled when the two writing commands are refused. Each must then leave the store
// directory, the palmtop and frompsi as they were.
TEST(AccessStore, LoadRepliesAndReconcileRefuseWhileTheReaderHasTheStoreOpen) {
  MERPSION_NEEDS_ACCESS_READER();
  AccessCycle ws;
  ASSERT_EQ(ws.cli({"get-messages", "--all-groups"}).status, 0);
  const auto sent = ws.cli({"send", "--yes"});  // send and fetch never touch the store
  ASSERT_EQ(sent.status, 0) << sent.out;
  testing::writeBytes(ws.palm + "/rep00001.rep", "To: bob@x\r\nSubject: Hi\r\n\r\nbody\r\n");
  const auto fetched = ws.cli({"fetch-replies", "--yes"});
  ASSERT_EQ(fetched.status, 0) << fetched.out;
  ASSERT_EQ(fileNames(ws.incoming), std::vector<std::string>{"rep00001.rep"});

  // No reader process runs here; the lock file alone has to bring about the refusal. It is written
  // before the snapshot below, so it must also survive both commands.
  testing::writeBytes(ws.storeDir + "/merrow.ldb", std::string(64, '\0'));
  const auto store = testing::fileContents(ws.storeDir);
  const auto palm = testing::fileContents(ws.palm);
  // Both commands have to print this same text after their own prefix. The checks compare the
  // whole error output, so an extra line would fail them.
  const std::string box = "The message store " + ws.storePath +
                          " cannot take replies or read marks, because the offline reader has "
                          "it open (its lock file lies beside it): close the offline reader "
                          "first; nothing was changed.\n";
  const auto loaded = ws.cli({"load-replies"});
  EXPECT_EQ(loaded.status, 1);
  EXPECT_EQ(loaded.err, "Load replies: " + box);
  const auto reconciled = ws.cli({"reconcile", "--yes"});
  EXPECT_EQ(reconciled.status, 1);
  EXPECT_EQ(reconciled.err, "Reconcile read messages: " + box);
  // The snapshot covers the directory, not just the store file, so a work file or backup left
  // behind by a refused write would show up here too.
  EXPECT_EQ(testing::fileContents(ws.storeDir), store);
  EXPECT_EQ(testing::fileContents(ws.palm), palm);
  EXPECT_EQ(fileNames(ws.incoming), std::vector<std::string>{"rep00001.rep"});
  EXPECT_EQ(readBytes(ws.incoming + "/rep00001.rep"), "To: bob@x\r\nSubject: Hi\r\n\r\nbody\r\n");
}

// Every record of every table, field by field, in the store's order; the
// AutoNumber and the Outgoing records' Date (the Message-ID and Date stamps of
// the moment they were loaded) left out. Yes/No fields as 0 or 1.
std::vector<std::string> records(const std::string& path) {
  // Gives one line for each record: the table name, a colon, then the fields, each ended by a bar.
  // A table T with the fields ID, Subject and Read, holding 7, "Hi" and yes, gives "T:Hi|1|".
  const auto dbOwned = testing::openStore(path);
  const store::Database& db = *dbOwned;
  std::vector<std::string> out;
  auto tables = db.tables().value();
  // Sorting the table names makes the result independent of the order in which a store lists them.
  // The records within a table are not sorted, so a changed record order counts as a difference.
  std::sort(tables.begin(), tables.end());
  for (const auto& table : tables) {
    const auto names = db.fields(table).value();
    // These views point into the strings of names, which must therefore stay alive and unchanged
    // until the scan is over.
    const std::vector<std::string_view> fields(names.begin(), names.end());
    EXPECT_TRUE(db.scan(table, fields, [&](const store::ScannedRecord& r) {
                    std::string line = table + ":";
                    for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
                      const std::string_view name = fields[static_cast<std::size_t>(i)];
                      if (name == "ID" || (table == "Outgoing" && name == "Date")) continue;
                      // The kind of a field is chosen by its name alone, in whatever table it
                      // occurs. A new Yes/No field has to be added here, or it is read as text.
                      if (name == "Read" || name == "Mail" || name == "Keep")
                        line += std::to_string(r.yesNo(i)) + "|";
                      else
                        line += std::string(r.text(i)) + "|";
                    }
                    out.push_back(line);
                    return true;
                  }).ok());
  }
  return out;
}

// The records differing, one by one, rather than two long lists.
void expectSameRecords(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  // A difference in length is recorded without stopping, so the common part is still compared:
  // with 5 records against 7, the indexes 0 to 4 are looked at. One record missing near the start
  // shifts all later ones, hence the limit of three reported differences.
  EXPECT_EQ(got.size(), want.size());
  int shown = 0;
  for (std::size_t i = 0; i < std::min(got.size(), want.size()) && shown < 3; ++i)
    if (got[i] != want[i]) {
      ADD_FAILURE() << "record " << i << "\n got: " << got[i] << "\nwant: " << want[i];
      ++shown;
    }
}

// The demo store in both forms, each in a workspace of its own, after the
// first round by hand: every group exported and sent, every second message
// read on the palmtop and three replies written there.
struct BothRounds {
  // Both workspaces start from the same contents; the constructor then puts the Access file in
  // place of the second one's store.
  testing::CycleWorkspace sqlite{testing::kAccessFixtures[1].contents()};
  testing::CycleWorkspace access{testing::kAccessFixtures[1].contents()};
  BothRounds() {
    // Without overwrite_existing, copy_file reports an error when the target is already there.
    fs::copy_file(testing::accessFile("demo.mdb"), access.storePath,
                  fs::copy_options::overwrite_existing);
    // The copy can take over the permissions of a read-only source file, and the commands below
    // have to write to it. The add option leaves the other permission bits alone.
    fs::permissions(access.storePath, fs::perms::owner_write, fs::perm_options::add);
    // Both sides go through the same steps with the same seed, so that a later difference between
    // the stores comes from their form and not from the replies or marks. The marks and replies
    // are left on the palmtop, for the test to bring back.
    for (const auto* ws : {&sqlite, &access}) {
      EXPECT_EQ(ws->cli({"get-messages", "--all-groups"}).status, 0);
      EXPECT_EQ(ws->cli({"send", "--yes"}).status, 0);
      EXPECT_EQ(ws->palmsim({"mark", ws->palm, "--every", "2"}).status, 0);
      EXPECT_EQ(ws->palmsim({"reply", ws->palm, "--count", "3", "--seed", "9"}).status, 0);
    }
  }
};

// Runs sync on both workspaces and takes the SQLite store's records as the expected ones. The
// Access store is then read in up to three ways: by the program's own store code, by the Jet check
// and, where the conversion works, through an SQLite copy.
TEST(AccessStore, TheWholeRoundLeavesTheStoreTheSqliteFormsRoundLeaves) {
  MERPSION_NEEDS_ACCESS_READER();
  BothRounds both;
  const auto a = both.sqlite.cli({"sync", "--yes"});
  ASSERT_EQ(a.status, 0) << a.out << a.err;
  const auto b = both.access.cli({"sync", "--yes"});
  ASSERT_EQ(b.status, 0) << b.out << b.err;
  EXPECT_NE(b.out.find("== sync complete =="), std::string::npos) << b.out;
  // Replies that were loaded must be gone from frompsi, or the next round would meet them again.
  EXPECT_TRUE(fileNames(both.access.incoming).empty());
  // The store before the last write kept beside it, whole.
  EXPECT_EQ(testing::openStore(both.access.storeDir + "/merrow.bak")->hasTable("Outgoing").value(),
            store::TablePresence::Present);
  const auto want = records(both.sqlite.storePath);
  expectSameRecords(records(both.access.storePath), want);
  EXPECT_EQ(testing::jetCheckProblems(both.access.storePath), "");
  // Jackcess's own reading of the file says the same.
  const std::string back = both.access.dir.file("back.sqlite");
  // When the conversion gives false, this second reading is left out and the test rests on the
  // checks above.
  if (testing::jetToSqlite(both.access.storePath, back)) {
    expectSameRecords(records(back), want);
  }
}

// The demo store's Access copy with replies waiting in frompsi.
struct AccessLoad : testing::CycleWorkspace {
  // Writes the replies numbered from 1, so number 7 is rep00007.rep with the subject "Reply 7".
  // That subject is the key by which expectEachReplyOnce finds a reply again, so the two must be
  // changed together.
  explicit AccessLoad(int replies)
      : testing::CycleWorkspace(testing::kAccessFixtures[1].contents()) {
    fs::copy_file(testing::accessFile("demo.mdb"), storePath, fs::copy_options::overwrite_existing);
    fs::permissions(storePath, fs::perms::owner_write, fs::perm_options::add);
    for (int n = 1; n <= replies; ++n) {
      char name[24];
      // The longest int takes 11 characters, which makes 19 with the rest of the name and the
      // closing zero, so the buffer holds any count.
      std::snprintf(name, sizeof name, "rep%05d.rep", n);
      testing::writeBytes(incoming + "/" + name, "To: r" + std::to_string(n) +
                                                     "@x\r\nSubject: Reply " + std::to_string(n) +
                                                     "\r\n\r\n" + std::string(2000, 'b') + "\r\n");
    }
  }
  // Each reply is stored at most once; with `all`, each exactly once and none
  // left in frompsi. The store opens and reads whole.
  void expectEachReplyOnce(int replies, bool all) const {
    // Counts the stored subjects first and then looks up each expected one. Records with other
    // subjects are counted but not judged, so a test may put further replies into the same store.
    std::map<std::string, int> seen;
    const auto dbOwned = testing::openStore(storePath);
    store::Database& db = *dbOwned;
    EXPECT_TRUE(db.scan("Outgoing", {"Subject"}, [&](const store::ScannedRecord& r) {
                    ++seen[std::string(r.text(0))];
                    return true;
                  }).ok());
    for (int n = 1; n <= replies; ++n) {
      // The stored field holds the whole header line with its line end, so the key must as well. A
      // reply that was not stored gives 0 here, which only the check under all objects to.
      const int times = seen["Subject: Reply " + std::to_string(n) + "\r\n"];
      EXPECT_LE(times, 1) << n;
      if (all) {
        EXPECT_EQ(times, 1) << n;
      }
    }
    if (all) {
      EXPECT_TRUE(fileNames(incoming).empty());
    }
  }
};

// The workspace is not reset between kills: every run goes on from the store and the waiting
// replies its predecessor left. A reply that was stored but not yet removed from frompsi when the
// kill came must therefore not be stored again by the next run.
TEST(AccessStore, ALoadKilledAtAnyMomentLeavesAWholeStoreAndDoublesNothing) {
  MERPSION_NEEDS_ACCESS_READER();
  const int replies = 40;
  AccessLoad ws(replies);
  // The growing delays let the kill fall at different stages of the load. On a fast machine a late
  // one may come after the child has ended, and the checks hold for that case too.
  for (int delayMs : {2, 5, 10, 20, 35, 50, 80, 120, 200, 300}) {
    auto child =
        testing::startProcess(testing::builtProgram("merpsion-cli"), {"load-replies"}, ws.prog);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    testing::killProcess(child);
    // Waits for the child to be gone before the store is opened, so the check does not read a file
    // that is still being written.
    testing::finishProcess(child);
    ws.expectEachReplyOnce(replies, false);
  }
  // An undisturbed run must finish the work, whatever the kills left behind. It has to succeed
  // even if an earlier child had already loaded all forty.
  const auto r = ws.cli({"load-replies"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ws.expectEachReplyOnce(replies, true);
  EXPECT_EQ(testing::jetCheckProblems(ws.storePath), "");
}

// Two program directories on one Access store, loading at the same moment:
// the writes take turns, and neither loses the other's replies.
TEST(AccessStore, TwoLoadsAtOnceIntoOneStoreKeepEveryReply) {
  MERPSION_NEEDS_ACCESS_READER();
  AccessLoad ws(30);
  // Uses the same store directory but has its own settings and its own frompsi, which is made by
  // hand because setup does not create it.
  const Program other(ws.dir.file("other"), ws.storeDir);
  fs::create_directories(other.dir + "/frompsi");
  for (int n = 1; n <= 30; ++n) {
    char name[24];
    std::snprintf(name, sizeof name, "rep%05d.rep", n);
    testing::writeBytes(other.dir + "/frompsi/" + name,
                        "To: o@x\r\nSubject: Other " + std::to_string(n) + "\r\n\r\nbody\r\n");
  }
  const std::string cli = testing::builtProgram("merpsion-cli");
  // Both processes are started before either is waited for, so that their writes can overlap.
  auto a = testing::startProcess(cli, {"load-replies"}, ws.prog);
  auto b = testing::startProcess(cli, {"load-replies"}, other.dir);
  const auto ra = testing::finishProcess(a);
  const auto rb = testing::finishProcess(b);
  EXPECT_EQ(ra.status, 0) << ra.out << ra.err;
  EXPECT_EQ(rb.status, 0) << rb.out << rb.err;
  // Looks only at the thirty "Reply" subjects and at the first program's frompsi; the other
  // program's replies are counted separately below.
  ws.expectEachReplyOnce(30, true);
  std::size_t others = 0;
  EXPECT_TRUE(testing::openStore(ws.storePath)
                  ->scan("Outgoing", {"Subject"},
                         [&](const store::ScannedRecord& r) {
                           // The comparison gives a bool, which adds 1 for a match and 0
                           // otherwise.
                           others += r.text(0).starts_with("Subject: Other ");
                           return true;
                         })
                  .ok());
  EXPECT_EQ(others, 30u);
  EXPECT_EQ(testing::jetCheckProblems(ws.storePath), "");
}

// The SQLite workspace, reconciled without interruption, supplies the state with all flags set.
// After each kill the Access store must match either that state or its own starting state; a store
// with some of the flags set matches neither.
TEST(AccessStore, AReconcileKilledAtAnyMomentSetsAllFlagsOrNone) {
  MERPSION_NEEDS_ACCESS_READER();
  BothRounds both;
  const auto before = records(both.access.storePath);
  ASSERT_EQ(both.sqlite.cli({"reconcile", "--yes"}).status, 0);
  const auto after = records(both.sqlite.storePath);
  // If reconciling changed nothing, the check in the loop would pass whatever a killed run did, so
  // the test stops here.
  ASSERT_NE(after, before);
  for (int delayMs : {2, 5, 10, 15, 20, 30, 40, 60, 90}) {
    auto child = testing::startProcess(testing::builtProgram("merpsion-cli"),
                                       {"reconcile", "--yes"}, both.access.prog);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    testing::killProcess(child);
    testing::finishProcess(child);
    const auto now = records(both.access.storePath);
    EXPECT_TRUE(now == before || now == after) << delayMs << " ms";
    // Once the flags are set, later kills could no longer catch the change halfway.
    if (now == after) break;
  }
  // Has to succeed both when the flags are still to be set and when a killed run had already set
  // them.
  EXPECT_EQ(both.access.cli({"reconcile", "--yes"}).status, 0);
  expectSameRecords(records(both.access.storePath), after);
  EXPECT_EQ(testing::jetCheckProblems(both.access.storePath), "");
}

// The last argument of startProcess limits the size of the files the child may write. With half
// the store's size as the limit, a store of 400,000 bytes allows 200,000, so writing a full new
// copy must fail partway.
TEST(AccessStore, AFullDiskLeavesTheStoreAsItWasAndTheRepliesWaiting) {
  MERPSION_NEEDS_ACCESS_READER();
  AccessLoad ws(3);
  const std::string before = readBytes(ws.storePath);
  // Room for the log and the journal, not for a copy of the store.
  auto child = testing::startProcess(testing::builtProgram("merpsion-cli"), {"load-replies"},
                                     ws.prog, static_cast<long long>(before.size() / 2));
  const auto r = testing::finishProcess(child);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // The message may come on either stream, so both are searched together.
  EXPECT_NE((r.out + r.err).find("the store was left as it was"), std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(readBytes(ws.storePath), before);
  // A half-written new store must not stay behind next to the old one.
  EXPECT_FALSE(fs::exists(ws.storeDir + "/merrow.new"));
  ws.expectEachReplyOnce(3, false);
  // The same command without the limit must load all three replies, which shows that the failed
  // run did not lose them.
  EXPECT_EQ(ws.cli({"load-replies"}).status, 0);
  ws.expectEachReplyOnce(3, true);
}

// Renames both files to capitals: the store must still be found, and the notice must give the lock
// file's name as it is on disk. Unlike loading or reconciling, an export goes ahead while the lock
// file is there and only warns.
TEST(AccessStore, TheReadersLockFileAndTheNameInCapitals) {
  MERPSION_NEEDS_ACCESS_READER();
  AccessCycle ws;
  fs::rename(ws.storePath, ws.storeDir + "/MERROW.MDB");
  testing::writeBytes(ws.storeDir + "/MERROW.LDB", std::string(64, '\0'));
  const auto r = ws.cli({"get-messages"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("   Reading Database...\n   The offline reader seems to be running "
                       "(MERROW.LDB lies beside the store): the export may miss its latest "
                       "changes.\n"),
            std::string::npos)
      << r.out;
}

// Puts three unusable files in the store's place in turn: the first third of a good Access file,
// an empty file and 5000 letters that fit no database format. Each must end the command with a
// single line on the error stream.
TEST(AccessStore, ADamagedFileOrNoStoreIsOneMessage) {
  MERPSION_NEEDS_ACCESS_READER();
  MERPSION_OWN_JET_ENGINE_CASE();
  AccessCycle ws;
  // Stands for an earlier export. It has to survive, so the store must be found unusable before
  // the old files are cleared away.
  testing::writeBytes(ws.outgoing + "/msg00001.msg", "from the last run");
  const std::string good = readBytes(ws.storePath);
  struct Case {
    std::string bytes;
    std::string reason;
  } cases[] = {
      {good.substr(0, good.size() / 3), "is a damaged Microsoft Access file: "},
      {"", "is not a message store: it holds none of the offline reader's tables"},
      {std::string(5000, 'x'), "is not a message store: it is neither an SQLite database"},
  };
  for (const auto& c : cases) {
    testing::writeBytes(ws.storePath, c.bytes);
    const auto r = ws.cli({"get-messages", "--all-groups"});
    EXPECT_EQ(r.status, 1);
    // Position 0 means that the output begins with this text; what follows the reason is left
    // open, as the details can differ.
    EXPECT_EQ(r.err.find("Get messages: The message store " + ws.storePath + " " + c.reason), 0u)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(fileNames(ws.outgoing), std::vector<std::string>{"msg00001.msg"});
  }
  // The reply loader and reconciliation say so too, and change nothing.
  testing::writeBytes(ws.storePath, "");
  testing::writeBytes(ws.incoming + "/rep00001.rep", "To: bob@x\r\nSubject: Hi\r\n\r\nbody\r\n");
  const auto loaded = ws.cli({"load-replies"});
  EXPECT_EQ(loaded.status, 1);
  EXPECT_NE(loaded.err.find("is not a message store"), std::string::npos) << loaded.err;
  EXPECT_EQ(fileNames(ws.incoming), std::vector<std::string>{"rep00001.rep"});
  for (const char* list : {"grouplst.lst", "groups.lst", "subjects.lst"})
    testing::writeBytes(ws.palm + "/" + list, "");
  const auto reconciled = ws.cli({"reconcile", "--yes"});
  EXPECT_EQ(reconciled.status, 1);
  EXPECT_NE(reconciled.err.find("is not a message store"), std::string::npos) << reconciled.err;
  // An empty file is also a valid start for a new SQLite database, so this makes sure that neither
  // command turned it into one.
  EXPECT_EQ(fs::file_size(ws.storePath), 0u);
}

}  // namespace
}  // namespace merpsion
