// SPDX-License-Identifier: GPL-3.0-or-later
#include "replies/load_replies.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "platform/files.h"
#include "platform/paths.h"
#include "replies/outgoing_headers.h"
#include "replies/reply_file.h"
#include "storemaker/store_maker.h"
#include "support/recording_ui.h"
#include "support/store_steps.h"
#include "support/temp_dir.h"
#include "support/test_clock.h"
#include "support/test_process.h"
#include "support/unreadable_file.h"

namespace merpsion {
namespace {

using testing::fileNames;
using testing::readBytes;
using testing::writeBytes;
using Record = std::map<std::string, std::string>;

// The lines of a run that found nothing wrong, ending with its count line.
std::vector<std::string> plainRun(const char* counted) {
  // The tests compare ui.lines with this list as a whole, so one extra progress line, such as a
  // "not loaded" notice, fails them.
  return {"", "Loading messages into database...", "", "Load complete", counted};
}

// The third line is left blank because the loader drops it; the body starts on the fourth. The
// number goes into the subject and the body, so a stored record or a leftover file can be traced
// to its reply.
std::string reply(int n, const std::string& to = "To: bob@example.com") {
  return to + "\r\nSubject: reply " + std::to_string(n) + "\r\n\r\nBody of " + std::to_string(n) +
         "\r\n";
}

// Each test gets its own temporary directory with a new store, an empty incoming directory and a
// state pointing at both. Tests put reply files in place, run the loader, then compare three
// things: the Outgoing records, the files left and what the interface was told.
class LoadRepliesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storemaker::StoreContents contents;
    contents.iniInfo = storemaker::iniRecords("Ann Demo", "ann@merrow.example", "1042", "keep=true",
                                              {"merrow.announce"});
    storemaker::writeStore(dir.path(), contents);
    state.storePath = dir.file("merrow.mdb");
    state.incomingDir = dir.file("frompsi");
    std::filesystem::create_directory(state.incomingDir);
    // The same identity as the one written to the store above. A test that wants the loader to
    // meet a bad identity has to change both, since the loader can read the stored one again.
    state.sender = {"Ann Demo <ann@merrow.example>", "ann@merrow.example", "1042", true};
    state.clock = &clock;
  }

  void put(const std::string& name, const std::string& bytes) {
    writeBytes(state.incomingDir + "/" + name, bytes);
  }

  // Returns the records in the order the cursor gives them. Tests pick them by position, so this
  // order is part of what they check.
  std::vector<Record> outgoing() {
    std::vector<Record> out;
    store::RecordCursor c;
    c.setDatabasePath(state.storePath);
    c.setRecordSource("Outgoing");
    for (testing::orThrow(c.open()); !c.atEnd(); testing::orThrow(c.moveNext())) {
      Record r;
      for (const char* f :
           {"To", "Subject", "Message", "From", "Date", "References", "Filename", "Mail", "Keep"})
        r[f] = testing::orThrow(c.text(f));
      out.push_back(r);
    }
    return out;
  }

  // Works on a connection of its own, closed before the loader runs. A failed ASSERT here leaves
  // only this helper; the calling test goes on with the failure recorded.
  void exec(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(state.storePath.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  // Every reply numbered in subjects is exactly once either an Outgoing
  // record or a file of the incoming directory, and nothing is under a
  // "being loaded" name unless allowLoading.
  void expectEachReplyOnce(int replies, bool allowLoading = false) {
    const auto records = outgoing();
    const auto names = fileNames(state.incomingDir);
    for (int n = 1; n <= replies; ++n) {
      // The line end belongs to the search text: without it "reply 1" would also be found in
      // "reply 10".
      const std::string subject = "Subject: reply " + std::to_string(n) + "\r\n";
      int inStore = 0, asFile = 0;
      for (const auto& r : records) inStore += r.at("Subject") == subject;
      for (const auto& name : names)
        asFile += readBytes(state.incomingDir + "/" + name).find(subject) != std::string::npos;
      // A sum of 0 means the reply was lost; 2 means it was stored while its file remained, so
      // that a later run could store it twice.
      EXPECT_EQ(inStore + asFile, 1)
          << "reply " << n << ": " << inStore << " records, " << asFile << " files";
    }
    if (!allowLoading) {
      for (const auto& name : names) EXPECT_EQ(name.find(".loading"), std::string::npos) << name;
    }
  }

  testing::TempDir dir;
  AppState state;
  // A clock that stands still: Monday, 3 March 2025, 09:05:07 +0100.
  testing::FixedClock clock{{testing::localTime(2025, 3, 3, 9, 5, 7, 1, 60)}};
  // Keeps the progress lines, the boxes and a count of yields. Its onYield hook lets a test change
  // the directory in the middle of a run.
  testing::RecordingUi ui;
};

TEST_F(LoadRepliesTest, EmptyIncomingDirectory) {
  // Nothing to load counts as success, and the count line is still written, with the plural for 0.
  EXPECT_EQ(loadReplies(state, ui), Outcome::Done);
  EXPECT_EQ(ui.lines, plainRun("0 replies loaded"));
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_TRUE(outgoing().empty());
}

TEST_F(LoadRepliesTest, StoresEveryReplyWithItsFieldsAndDeletesItsFile) {
  // The third line holds text on purpose, to show that it is dropped whatever it says. The blank
  // line inside the body has to survive.
  put("rep1.rep", "To: bob@example.com\r\nSubject: Hello\r\nignored\r\nline 1\r\n\r\nline 3\r\n");
  put("rep2.rep", "Newsgroups: merrow.announce\r\nSubject: News\r\n\r\n");
  // Covers two variations at once: a name in capitals still matches, and bare LF line ends are
  // accepted.
  put("REP3.REP", "Newsgroups: merrow.help\nSubject: LF only\n\nbody\n");
  // Each of these holds a loadable reply, so only its name can keep it out: wrong extension, wrong
  // beginning, or something after ".rep".
  for (const char* other : {"subjects.lst", "rep1.txt", "xrep4.rep", "rep5.rep.bak"})
    put(other, reply(9));
  EXPECT_EQ(loadReplies(state, ui), Outcome::Done);
  EXPECT_EQ(ui.lines, plainRun("3 replies loaded"));
  EXPECT_TRUE(ui.boxes.empty());
  // At least one yield for each of the three replies keeps the interface responsive; more are
  // allowed.
  EXPECT_GE(ui.yields, 3);
  EXPECT_EQ(fileNames(state.incomingDir),
            (std::vector<std::string>{"rep1.txt", "rep5.rep.bak", "subjects.lst", "xrep4.rep"}));

  const auto records = outgoing();
  ASSERT_EQ(records.size(), 3u);
  // In name order: "REP3.REP" sorts before "rep1.rep".
  const std::string serial = messageIdSerial(1042);
  EXPECT_EQ(records[0].at("Subject"), "Subject: LF only\r\n");
  // LF became CR LF, and one more CR LF follows the body. An empty body therefore is stored as a
  // single CR LF, as the third record shows.
  EXPECT_EQ(records[0].at("Message"), "body\r\n\r\n");
  // A first line starting with "Newsgroups:" makes this a news reply, so Mail is 0, and Keep stays
  // 0 although the sender keeps mail.
  EXPECT_EQ(records[0].at("Mail"), "0");
  EXPECT_EQ(records[0].at("Keep"), "0");
  // The whole record is compared so that a change to any of the listed fields shows up. The serial
  // ends in ".1" because REP3.REP was loaded first and took the plain ID of this second.
  EXPECT_EQ(records[1], (Record{
                            {"To", "To: bob@example.com\r\n"},
                            {"Subject", "Subject: Hello\r\n"},
                            {"Message", "line 1\r\n\r\nline 3\r\n\r\n"},
                            {"From", "From: Ann Demo <ann@merrow.example>\r\n"},
                            {"Date", "Message-ID: <20250303090507" + serial +
                                         ".1@merrow.example>\r\n"
                                         "Date: Mon, 3 Mar 2025 09:05:07 +0100\r\n"},
                            {"References", "-"},
                            {"Filename", "\\"},
                            {"Mail", "1"},
                            {"Keep", "1"},
                        }));
  // The file named merrow.announce, the group SetUp wrote into the INI records; the stored line
  // names merrow.local instead.
  EXPECT_EQ(records[2].at("To"), "Newsgroups: merrow.local\r\n");
  EXPECT_EQ(records[2].at("Message"), "\r\n");
  EXPECT_EQ(records[2].at("Keep"), "0");
  // The clock stood still: every Message-ID keeps its time and is its own
  // by the serial.
  EXPECT_EQ(records[0].at("Date").substr(0, 51),
            "Message-ID: <20250303090507" + serial + "@merrow.example>");
  // The 53 characters are 13 for "Message-ID: <", 14 for the timestamp, 8 for the serial 29972344,
  // 2 for ".2" and 16 for "@merrow.example>". A serial of another length would need another count.
  EXPECT_EQ(records[2].at("Date").substr(0, 53),
            "Message-ID: <20250303090507" + serial + ".2@merrow.example>");
}

TEST_F(LoadRepliesTest, KeepNeedsKeepMailAndMail) {
  // Tests one half of the rule: a mail reply is not kept when the sender does not keep mail. The
  // news replies of the test above cover the other half.
  state.sender.keepMail = false;
  put("rep1.rep", reply(1));
  ASSERT_EQ(loadReplies(state, ui), Outcome::Done);
  EXPECT_EQ(outgoing().at(0).at("Mail"), "1");
  EXPECT_EQ(outgoing().at(0).at("Keep"), "0");
}

TEST_F(LoadRepliesTest, ShortAndUnreadableFilesStayWithAProgressLine) {
  // Two complete lines are one too few, since the dropped third line must exist too.
  put("rep1.rep", "To: bob@x\r\nSubject: two lines\r\n");
  put("rep2.rep", "");
  put("rep3.rep", reply(3));
  put("rep4.rep", "binary\x01\x02junk with no line end at all\xff");
  // A reply left unloaded makes the run a problem.
  EXPECT_EQ(loadReplies(state, ui), Outcome::Problem);
  // One bad file does not end the run: rep3.rep is loaded after two failures and rep4.rep is still
  // looked at. The count line uses the singular for 1 and lists the files left in name order.
  EXPECT_EQ(ui.lines,
            (std::vector<std::string>{"", "Loading messages into database...",
                                      "rep1.rep is not loaded: it has fewer than three lines.",
                                      "rep2.rep is not loaded: it has fewer than three lines.",
                                      "rep4.rep is not loaded: it has fewer than three lines.", "",
                                      "Load complete",
                                      "1 reply loaded, 3 left in frompsi (rep1.rep, rep2.rep, "
                                      "rep4.rep)"}));
  // The files are back, or still, under their own names, so a later run finds them as ordinary
  // replies.
  EXPECT_EQ(fileNames(state.incomingDir),
            (std::vector<std::string>{"rep1.rep", "rep2.rep", "rep4.rep"}));
  EXPECT_EQ(outgoing().size(), 1u);
}

TEST_F(LoadRepliesTest, AnUnreadableFileStays) {
  // Permission bits do not stop root from reading, so the condition under test could not be
  // produced.
  if (testing::runningAsRoot()) GTEST_SKIP() << "root reads every file";
  put("rep1.rep", reply(1));
  put("rep2.rep", reply(2));
  // A named object, so that the file stays unreadable until the end of the test; a temporary would
  // be gone before the loader runs.
  const testing::UnreadableFile unreadable(state.incomingDir + "/rep1.rep");
  ASSERT_TRUE(unreadable.made());
  EXPECT_EQ(loadReplies(state, ui), Outcome::Problem);
  // Index 2 is the first line after the blank one and "Loading messages into database...".
  EXPECT_EQ(ui.lines.at(2), "rep1.rep is not loaded: it cannot be read.");
  EXPECT_EQ(fileNames(state.incomingDir), (std::vector<std::string>{"rep1.rep"}));
}

TEST_F(LoadRepliesTest, DamagedFilesAreStoredByteForByteOrLeft) {
  std::string junk;
  // 7919 is odd, so each run of 256 steps yields every byte value once, NUL, CR and LF included;
  // 4096 steps give 16 such runs.
  for (int i = 0; i < 4096; ++i) junk.push_back(static_cast<char>((i * 7919) % 256));
  put("rep1.rep", reply(1) + junk);                                // junk body, LFs inside
  put("rep2.rep", reply(2) + std::string(10 * 1024 * 1024, 'x'));  // a 10 MB line
  // The explicit length keeps the NULs; without it the string would end at the first one and be
  // empty. 22 is 3 NULs, 16 characters of text, 2 NULs and the literal's own terminator.
  put("rep3.rep", std::string("\0\0\0Subject: reply 3\0\0", 22));  // no line end
  EXPECT_EQ(loadReplies(state, ui), Outcome::Problem);
  // Only replies 1 and 2 are counted. The subject in rep3.rep has no CR LF after it, so the search
  // would not find it.
  expectEachReplyOnce(2);
  const auto records = outgoing();
  ASSERT_EQ(records.size(), 2u);
  // The long line, 2 bytes for the line end it lacked, 11 for "Body of 2" with its CR LF, and 2
  // for the CR LF that closes each message. A shorter size would mean the text was cut on its way
  // to the store.
  EXPECT_EQ(records[1].at("Message").size(), 10u * 1024 * 1024 + 2 + 11 + 2);
  // The parser's own result is the measure, so this checks that the store hands back NULs and high
  // bytes unchanged.
  EXPECT_EQ(records[0].at("Message"), parseReplyFile(reply(1) + junk)->message);
  EXPECT_EQ(fileNames(state.incomingDir), (std::vector<std::string>{"rep3.rep"}));
}

TEST_F(LoadRepliesTest, AnAddressWithoutAtLoadsNothingAndSaysWhy) {
  put("rep1.rep", reply(1));
  const struct {
    const char* address;
    const char* why;
  } cases[] = {
      {"ann.merrow.example",
       "The sender address in the message store (\"ann.merrow.example\", Data02 of the first "
       "\"INI Info\" record) has no \"@\", so no reply could get a valid Message-ID"},
      {"",
       "The sender address in the message store (Data02 of the first \"INI Info\" record) "
       "is empty, so no reply could get a valid Message-ID"},
  };
  // Both cases use the same rep1.rep, which works only because a refused run leaves the file as it
  // was.
  for (const auto& c : cases) {
    // The store has to be spoiled along with the state: the loader reads the identity again when
    // the one in the state is unusable, and would otherwise find the good address SetUp wrote.
    exec(std::string("UPDATE \"INI Info\" SET \"Data02\" = '") + c.address +
         "' WHERE rowid = (SELECT min(rowid) FROM \"INI Info\")");
    state.sender.address = c.address;
    ui.boxes.clear();
    EXPECT_EQ(loadReplies(state, ui), Outcome::Problem);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].text.find(c.why), std::string::npos) << ui.boxes[0].text;
    EXPECT_TRUE(outgoing().empty());
    EXPECT_EQ(fileNames(state.incomingDir), (std::vector<std::string>{"rep1.rep"}));
  }
}

// Start-up could not read the identity (the store was locked then, or its
// directory was set later in Setup): the loader reads it again.
TEST_F(LoadRepliesTest, AnIdentityStartUpMissedIsReadAgain) {
  put("rep1.rep", reply(1));
  // An empty identity in the state, while the store still holds the good one from SetUp.
  state.sender = SenderIdentity{};
  EXPECT_EQ(loadReplies(state, ui), Outcome::Done);
  ASSERT_EQ(outgoing().size(), 1u);
  // The two lines use the identity separately, From for the sender text and Date for the
  // Message-ID domain, so both are checked for the address.
  EXPECT_NE(outgoing().at(0).at("From").find("@"), std::string::npos);
  EXPECT_NE(outgoing().at(0).at("Date").find("@"), std::string::npos);
}

TEST_F(LoadRepliesTest, AStoreThatCannotBeOpenedLoadsNothing) {
  put("rep1.rep", reply(1));
  // Only the path is changed; the box must name it so that the user can tell which store was
  // meant.
  state.storePath = dir.file("missing.mdb");
  EXPECT_EQ(loadReplies(state, ui), Outcome::Problem);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find(state.storePath), std::string::npos);
  EXPECT_EQ(fileNames(state.incomingDir), (std::vector<std::string>{"rep1.rep"}));
}

TEST_F(LoadRepliesTest, ARefusedRecordStopsTheRunAndKeepsItsFile) {
  for (int n = 1; n <= 4; ++n) put("rep" + std::to_string(n) + ".rep", reply(n));
  // The trigger refuses an insert while exactly two records exist: rep1.rep and rep2.rep go in,
  // and rep3.rep fails with an error text that must reach the box.
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON \"Outgoing\" WHEN (SELECT count(*) FROM "
      "\"Outgoing\") = 2 BEGIN SELECT RAISE(ABORT, 'refused by the store'); END");
  EXPECT_EQ(loadReplies(state, ui), Outcome::Problem);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find(platform::joinPath(state.incomingDir, "rep3.rep")),
            std::string::npos);
  EXPECT_NE(ui.boxes[0].text.find("refused by the store"), std::string::npos);
  // rep4.rep is counted as left although it was never tried, since a refused record ends the run,
  // unlike a file that is too short.
  EXPECT_EQ(ui.lines.back(), "2 replies loaded, 2 left in frompsi (rep3.rep, rep4.rep)");
  // The count line follows the opening line directly: a run that was stopped does not say "Load
  // complete".
  EXPECT_EQ(ui.lines[ui.lines.size() - 2], "Loading messages into database...");
  // rep3.rep had its record refused, so it must be found under its own name, not its "being
  // loaded" one.
  EXPECT_EQ(fileNames(state.incomingDir), (std::vector<std::string>{"rep3.rep", "rep4.rep"}));
  expectEachReplyOnce(4);

  exec("DROP TRIGGER refuse");
  // With the trigger gone, the second run picks up the two files left and stores just those.
  EXPECT_EQ(loadReplies(state, ui), Outcome::Done);
  EXPECT_TRUE(fileNames(state.incomingDir).empty());
  expectEachReplyOnce(4);
}

// A stored reply whose file cannot be deleted (here a directory took its
// name): the box names it with the system's reason, the files after it stay
// under their "being loaded" names, and the next run deletes them without
// storing any reply again.
TEST_F(LoadRepliesTest, AStoredReplyWhoseFileStaysIsNamedAndNeverStoredAgain) {
  for (int n = 1; n <= 3; ++n) put("rep" + std::to_string(n) + ".rep", reply(n));
  std::string blocked;
#ifdef _WIN32
  const std::string kDirectoryReason = "permission denied";  // DeleteFile on a directory
#else
  const std::string kDirectoryReason = "directory not empty";
#endif
  // The hook waits for a yield at which rep2.rep already has its "being loaded" name, then puts a
  // directory with a file inside in its place. Deleting that name fails from then on, while the
  // text of the reply has already been read.
  ui.onYield = [&] {
    // The swap is made once; later yields of the run must leave it alone.
    if (!blocked.empty()) return;
    for (const auto& name : fileNames(state.incomingDir))
      if (name.starts_with("rep2.rep.") && name.ends_with(".loading")) {
        blocked = platform::joinPath(state.incomingDir, name);
        std::filesystem::remove(blocked);
        std::filesystem::create_directory(blocked);
        writeBytes(blocked + "/inside", "x");
      }
  };
  EXPECT_EQ(loadReplies(state, ui), Outcome::Problem);
  ASSERT_FALSE(blocked.empty());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "The reply rep2.rep is stored, but its file " + blocked +
                                  " could not be deleted: " + kDirectoryReason +
                                  ". The next load "
                                  "deletes it without storing it again.");
  // All three replies are stored: the failed delete costs no reply, only the removal of files.
  EXPECT_EQ(outgoing().size(), 3u);
  const auto left = fileNames(state.incomingDir);
  // rep1's file is gone; the directory standing in for rep2.rep and the file of rep3.rep remain.
  ASSERT_EQ(left.size(), 2u);
  EXPECT_TRUE(left[1].starts_with("rep3.rep.")) << left[1];

  ui.onYield = nullptr;
  std::filesystem::remove_all(blocked);
  // Puts back an ordinary file under the exact name the run had used, because the key in that name
  // is what ties it to its record. The + 1 skips the path separator.
  put(blocked.substr(state.incomingDir.size() + 1), reply(2));
  ui.lines.clear();
  EXPECT_EQ(loadReplies(state, ui), Outcome::Done);
  // Files settled this way are not counted as loaded, hence the 0.
  EXPECT_EQ(ui.lines,
            (std::vector<std::string>{"", "Loading messages into database...",
                                      "rep2.rep was stored already; its leftover file is deleted.",
                                      "rep3.rep was stored already; its leftover file is deleted.",
                                      "", "Load complete", "0 replies loaded"}));
  EXPECT_TRUE(fileNames(state.incomingDir).empty());
  expectEachReplyOnce(3);
}

TEST_F(LoadRepliesTest, ALockedStoreIsWaitedForThenReportedAndNothingChanges) {
  put("rep1.rep", reply(1));
  put("rep2.rep", reply(2));
  // Keeps the wait short, as each of the two lock kinds runs into the full timeout.
  state.storeBusyTimeoutMs = 200;
  // BEGIN IMMEDIATE keeps out other writers but lets readers in; BEGIN EXCLUSIVE, in
  // rollback-journal mode, keeps out readers as well. The loader may thus meet the lock at
  // different steps and must give the same report.
  for (const char* lock : {"BEGIN IMMEDIATE", "BEGIN EXCLUSIVE"}) {
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(state.storePath.c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, lock, nullptr, nullptr, nullptr), SQLITE_OK);
    ui.boxes.clear();
    EXPECT_EQ(loadReplies(state, ui), Outcome::Problem) << lock;
    ASSERT_EQ(ui.boxes.size(), 1u) << lock;
    EXPECT_NE(ui.boxes[0].text.find("locked by another program"), std::string::npos);
    // The lock has to go before outgoing() reads the store, or the check itself would be locked
    // out.
    sqlite3_exec(reader, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    EXPECT_TRUE(outgoing().empty());
    EXPECT_EQ(fileNames(state.incomingDir), (std::vector<std::string>{"rep1.rep", "rep2.rep"}));
  }
}

// A run cut off between the commit and the delete leaves the file under its
// "being loaded" name; the next run must not store it again. One cut off
// before the commit must store it.
TEST_F(LoadRepliesTest, SettlesFilesOfAnInterruptedRun) {
  put("rep1.rep", reply(1));
  ASSERT_EQ(loadReplies(state, ui), Outcome::Done);
  // Skips the 13 characters of "Message-ID: <" and takes the 14 digits of the timestamp, which is
  // the key here because this first ID carries no number.
  const std::string stamp = outgoing().at(0).at("Date").substr(13, 14);
  ASSERT_EQ(stamp, "20250303090507");

  // Committed, not deleted.
  put("rep1.rep." + stamp + ".loading", reply(1));
  // Renamed, never committed.
  put("rep2.rep.20250303090400.loading", reply(2));
  // The same text as a stored reply under another timestamp: a second reply.
  put("rep3.rep.20250303090600.loading", reply(1));
  // Cut to fewer than three lines: given its name back.
  put("rep4.rep.20250303090600.loading", "To: x\r\n");
  EXPECT_EQ(loadReplies(state, ui), Outcome::Problem);  // rep4.rep stays
  // Only rep1.rep has a key found in the store, so it is deleted and not counted. rep2.rep and
  // rep3.rep make up the 2 loaded, without lines of their own.
  EXPECT_EQ(ui.lines, (std::vector<std::string>{
                          "", "Loading messages into database...",
                          "rep1.rep was stored already; its leftover file is deleted.",
                          "rep4.rep is not loaded: it has fewer than three lines.", "",
                          "Load complete", "2 replies loaded, 1 left in frompsi (rep4.rep)"}));
  EXPECT_EQ(fileNames(state.incomingDir), (std::vector<std::string>{"rep4.rep"}));
  const auto records = outgoing();
  // One record from the first run and two from the second; a third "reply 1" would mean that the
  // leftover of rep1.rep was stored again.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].at("Subject"), "Subject: reply 2\r\n");
  EXPECT_EQ(records[2].at("Subject"), "Subject: reply 1\r\n");
  // Equal text does not make two replies the same; the key decides, and the second copy gets an ID
  // of its own.
  EXPECT_NE(records[2].at("Date"), records[0].at("Date"));
}

// One ID of 2099 in Outgoing moves no stamp; an ID Outgoing holds for this
// second is not handed out again.
TEST_F(LoadRepliesTest, IdsKeepTheLoadTimeAndDifferFromThoseInTheStore) {
  const std::string serial = messageIdSerial(1042);
  // Six rows: a far future ID, the plain ID of this very second, digits that are no date, a
  // timestamp too short, a NULL and a line without an ID. The loader has to get past the odd ones
  // without failing.
  exec("INSERT INTO \"Outgoing\" (\"Date\") VALUES ('Message-ID: <20990303090510" + serial +
       "@merrow.example>\r\n'), ('Message-ID: <20250303090507" + serial +
       "@merrow.example>\r\n'), ('Message-ID: <99999999999999@x>\r\n'), "
       "('Message-ID: <2025@x>\r\n'), (NULL), ('Date: Mon, 3 Mar 2025 10:00:00 +0100\r\n')");
  put("rep1.rep", reply(1));
  put("rep2.rep", reply(2));
  ASSERT_EQ(loadReplies(state, ui), Outcome::Done);
  // Index 6 is the first record after the six rows. The plain ID is taken, so the replies get ".1"
  // and ".2", still with the time of the load.
  EXPECT_EQ(outgoing().at(6).at("Date").substr(0, 53),
            "Message-ID: <20250303090507" + serial + ".1@merrow.example>");
  EXPECT_EQ(outgoing().at(7).at("Date").substr(0, 53),
            "Message-ID: <20250303090507" + serial + ".2@merrow.example>");
}

// A reply whose name is too long for its "being loaded" name is loaded
// under a short one; the others are loaded as ever.
TEST_F(LoadRepliesTest, AReplyNameTooLongToRenameIsLoadedUnderAShortOne) {
  // The name itself fits the usual limit of 255 bytes. A "." with a 14-digit key and ".loading"
  // add 23, giving 268, so the rename would fail.
  const std::string longName = "rep" + std::string(238, 'x') + ".rep";  // 245 bytes
  ASSERT_EQ(longName.size(), 245u);
  put("rep1.rep", reply(1));
  put(longName, reply(2));
  put("rep3.rep", reply(3));
  // A directory holds the first short name.
  std::filesystem::create_directories(state.incomingDir + "/rep00001.rep");
  // Done also shows that the directory, though its name looks like a reply, is not reported as a
  // reply left behind.
  EXPECT_EQ(loadReplies(state, ui), Outcome::Done);
  EXPECT_TRUE(ui.boxes.empty()) << ui.boxLines()[0];
  // rep00001.rep is in use, so the next number is tried; the line tells the user which file the
  // short name stands for.
  EXPECT_NE(std::find(ui.lines.begin(), ui.lines.end(),
                      "The reply " + longName +
                          " is loaded as rep00002.rep: its name is too long to be stored under."),
            ui.lines.end());
  const auto records = outgoing();
  ASSERT_EQ(records.size(), 3u);
  std::set<std::string> bodies;
  // Three different bodies in three records show that the renamed reply was neither stored twice
  // nor put in place of another.
  for (const auto& r : records) bodies.insert(r.at("Message"));
  EXPECT_EQ(bodies.size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(state.incomingDir + "/" + longName));
  // The short name was only a step on the way and must not stay behind as a second copy.
  EXPECT_FALSE(std::filesystem::exists(state.incomingDir + "/rep00002.rep"));
}

}  // namespace
}  // namespace merpsion
