// SPDX-License-Identifier: GPL-3.0-or-later
#include "reconcile/reconcile.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <random>

#include "palmtop/test_lists.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "storemaker/store_maker.h"
#include "support/recording_ui.h"
#include "support/store_steps.h"
#include "support/temp_dir.h"
#include "support/test_messages.h"
#include "support/test_rounds.h"

namespace merpsion {
namespace {

using storemaker::MessageRecord;
using testing::entryCount;
using testing::readBytes;
using testing::RecordingUi;
using testing::TempDir;
using testing::writeBytes;
using testlists::ListedGroup;
using testlists::messageText;
using testlists::returnedSet;

// Builds a stored message with a chosen raw Read value. The tests pass -1 for read, 0 for unread
// and std::nullopt for a record without a value. The ID comes last in storedMessage, behind a
// fixed subject.
MessageRecord message(std::string id, std::optional<std::int64_t> read) {
  return testing::storedMessage(read, std::nullopt, "Subject", std::move(id));
}

// Every table's raw Read values, in rowid order, as the store holds them.
using Flags = std::map<std::string, std::vector<std::string>>;

// Gives each test its own temporary directory with a work directory, an incoming directory and a
// store. A test usually builds the store with makeStore, notes flags(), puts lists in place with
// returnLists, runs applyReturnedLists and then compares flags() again.
class ReconcileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.programDir = dir.path();
    state.workDir = dir.file("files");
    state.incomingDir = dir.file("frompsi");
    state.storePath = dir.file("merrow/merrow.mdb");
    // A short wait keeps the locked-store test quick, since that test has to sit through the whole
    // timeout.
    state.storeBusyTimeoutMs = 200;
    writeBytes(dir.file("files/.keep"), "");
    // A file in the incoming directory that is not one of the returned lists. The first test
    // checks that it outlives the deletion of the lists.
    writeBytes(dir.file("frompsi/rep00001.rep"), "To: bob@example.com\r\n");
  }

  void makeStore(std::vector<storemaker::MessageTable> tables) {
    storemaker::StoreContents contents;
    contents.iniInfo = storemaker::iniRecords("Ann Demo", "ann@merrow.example", "1042", "", {});
    contents.tables = std::move(tables);
    storemaker::writeStore(dir.file("merrow"), contents);
  }

  // Runs statements over a connection of its own and closes it before returning, so no lock is
  // left for the code under test to meet. A failed open ends only this helper, not the calling
  // test.
  void sql(const std::string& statement) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(state.storePath.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }

  // Opens the store afresh on each call, so it sees what was saved and not what another connection
  // still holds open. A comparison of two results covers every table that has a Read field.
  Flags flags() {
    Flags out;
    const auto dbOwned = testing::openStore(state.storePath);
    store::Database& db = *dbOwned;
    const std::vector<std::string> allTables = db.tables().value();
    for (const auto& table : allTables) {
      const auto fields = db.fields(table).value();
      // Tables without a Read field get no entry, so the expected maps need to name only the
      // message tables.
      if (std::find(fields.begin(), fields.end(), "Read") == fields.end()) continue;
      // Creating the entry before the scan lets a message table without records still appear, with
      // an empty list.
      auto& values = out[table];
      EXPECT_TRUE(db.scan(table, {"Read"}, [&](const store::ScannedRecord& r) {
                      // A null is kept apart from "0", so a flag that turns from null into 0
                      // counts as a change.
                      values.push_back(r.isNull(0) ? "null" : std::string(r.text(0)));
                      return true;
                    }).ok());
    }
    return out;
  }

  // The file names do not follow the members: the subject index goes into groups.lst and the
  // message index into subjects.lst.
  void returnLists(const testlists::ReturnedSet& set) {
    writeBytes(dir.file("frompsi/grouplst.lst"), set.groupIndex);
    writeBytes(dir.file("frompsi/groups.lst"), set.subjectIndex);
    writeBytes(dir.file("frompsi/subjects.lst"), set.messageIndex);
  }
  void returnLists(const std::vector<ListedGroup>& groups) { returnLists(returnedSet(groups)); }

  bool listsGone() {
    for (const char* list : {"grouplst.lst", "groups.lst", "subjects.lst"})
      if (entryCount(state.incomingDir, list) != 0) return false;
    return true;
  }

  TempDir dir;
  AppState state;
  RecordingUi ui;
};

TEST_F(ReconcileTest, SetsEveryListedFlagAsThePalmtopShows) {
  // The Mail records cover one case each: a set flag to clear, a clear one to set, an ID with a
  // quote, an ID listed twice, an ID held by two records, two unlisted messages and a null flag.
  makeStore({{"Mail",
              {message("<unread-again@x>", -1), message("<now-read@x>", 0),
               message("<o'brien@x>", 0), message("<twice@x>", 0), message("<dup@x>", 0),
               message("<dup@x>", 0), message("<unlisted-true@x>", -1),
               message("<unlisted-false@x>", 0), message("<null@x>", std::nullopt)}},
             {"merrow:help:hardware",
              {message("<hw-star@x>", 0), message("<hw-space@x>", 0), message("<hw-keep@x>", 0)}},
             {"merrow:announce", {message("<now-read@x>", 0)}}});
  // The empty record and the one of 30 spaces stand for no message, yet they count as records in
  // the lists. The second group has the mark 'D', so even its '*' message becomes read.
  // <missing@x> is in no table and gives the one "no longer in the store" line.
  returnLists(
      {{"Mail",
        '*',
        {messageText('*', "Re: unread again", "<unread-again@x>", 1),
         messageText(' ', "read", "<now-read@x>", 1), "", std::string(30, ' '),
         messageText('x', std::string(300, 'q'), "<o'brien@x>", 1),
         messageText(' ', "first", "<twice@x>", 1), messageText('*', "later", "<twice@x>", 1),
         messageText(' ', "dup", "<dup@x>", 1), messageText(' ', "null", "<null@x>", 1)}},
       {"merrow.help.hardware",
        'D',
        {messageText('*', std::string(40000, 'L'), "<hw-star@x>", 2),
         messageText(' ', "", "<hw-space@x>", 2), messageText(' ', "", "<missing@x>", 2)}}});
  EXPECT_EQ(applyReturnedLists(state, ui).outcome, Outcome::Done);

  EXPECT_TRUE(ui.boxes.empty()) << ui.boxLines()[0];
  EXPECT_EQ(ui.lines, (std::vector<std::string>{
                          "", "   Reconciling read messages...",
                          "   1 listed message is no longer in the store; its mark was not set.",
                          "", "   Done."}));
  EXPECT_EQ(ui.beeps, 4);
  // Flags that are set become 1, while an unlisted -1 keeps its raw value. For <twice@x> the later
  // '*' wins, giving 0. Of the two <dup@x> records only the first is set. The mark 'x' on
  // <o'brien@x> counts as read, because only '*' means unread.
  const Flags expected = {
      {"Mail", {"0", "1", "1", "0", "1", "0", "-1", "0", "1"}},
      {"merrow:help:hardware", {"1", "1", "0"}},
      {"merrow:announce", {"0"}},  // the same ID in a group the record does not name
  };
  EXPECT_EQ(flags(), expected);
  EXPECT_TRUE(listsGone());
  EXPECT_EQ(readBytes(dir.file("frompsi/rep00001.rep")), "To: bob@example.com\r\n");
}

// Twelve groups bring in numbers of two digits. Odd groups list their message as read and even
// ones as unread, so a mark that landed one group off would show in the flags.
TEST_F(ReconcileTest, GroupNumbersCountLinesOfTheReturnedGroupIndex) {
  std::vector<storemaker::MessageTable> tables;
  std::vector<ListedGroup> groups;
  for (int g = 1; g <= 12; ++g) {
    // The same ID in every table means that only the group number decides which record a mark
    // reaches.
    tables.push_back({"merrow:g" + std::to_string(g), {message("<m@x>", 0)}});
    // Group 1's number with a leading space, as "  1".
    groups.push_back({"merrow.g" + std::to_string(g),
                      ' ',
                      {g == 1 ? std::string("0000000 012  a$%&<m@x>%&$  1")
                              : messageText(g % 2 ? ' ' : '*', "", "<m@x>", g)}});
  }
  makeStore(std::move(tables));
  returnLists(groups);
  EXPECT_EQ(applyReturnedLists(state, ui).outcome, Outcome::Done);
  const auto f = flags();
  for (int g = 1; g <= 12; ++g)
    EXPECT_EQ(f.at("merrow:g" + std::to_string(g))[0], g % 2 ? "1" : "0") << g;
}

TEST_F(ReconcileTest, AGroupNameWithALineBreakLeavesTheLaterGroupsFound) {
  // No table is made for the second group, so its number is used up without a match. Were it
  // dropped from the count, the marks numbered 3 and 4 would go to the wrong tables.
  makeStore({{"Mail", {message("<m@x>", 0)}},
             {"merrow:announce", {message("<a@x>", 0)}},
             {"merrow:chat", {message("<c@x>", 0)}}});
  // A group whose name has no table (here a name whose line break reached
  // the palmtop) is named with the marks that could not be set; the later
  // groups keep their numbers.
  returnLists({{"Mail", '*', {messageText(' ', "", "<m@x>", 1)}},
               {"merrow.bad name",
                '*',
                {messageText(' ', "", "<b1@x>", 2), messageText(' ', "", "<b2@x>", 2)}},
               {"merrow.announce", '*', {messageText(' ', "", "<a@x>", 3)}},
               {"merrow.chat", 'D', {messageText('*', "", "<c@x>", 4)}}});
  const ReconcileResult r = applyReturnedLists(state, ui);
  EXPECT_EQ(r.outcome, Outcome::Done);
  const Flags expected = {{"Mail", {"1"}}, {"merrow:announce", {"1"}}, {"merrow:chat", {"1"}}};
  EXPECT_EQ(flags(), expected);
  ASSERT_TRUE(r.changed);
  // Mail and merrow:announce each gain a read mark from ' ', and merrow:chat gains one because 'D'
  // overrides its '*'. The two messages of the unmatched group are counted in notSet instead.
  EXPECT_EQ(r.changed->set, 3u);
  EXPECT_EQ(r.changed->notSet, 2u);
  EXPECT_NE(std::find(ui.lines.begin(), ui.lines.end(),
                      "   The group \"merrow.bad name\" names no message table of the store "
                      "(merrow:bad name): its 2 read marks were not set."),
            ui.lines.end())
      << ui.lines.size();
}

// A table whose name holds a control byte is found under the name the lists
// write for it (the byte as a space), unless two tables are written alike.
TEST_F(ReconcileTest, ATableNameWithAControlByteIsFoundAsTheListsWriteIt) {
  // The tab in the first name is listed as a space and matches one table. The other two names both
  // come out as "merrow:two ways", so that group cannot be tied to either of them.
  makeStore({{"merrow:tab\tname", {message("<t@x>", 0)}},
             {"merrow:two\tways", {message("<w@x>", 0)}},
             {"merrow:two\x01ways", {message("<w@x>", 0)}}});
  returnLists({{"merrow.tab name", '*', {messageText(' ', "", "<t@x>", 1)}},
               {"merrow.two ways", '*', {messageText(' ', "", "<w@x>", 2)}}});
  const ReconcileResult r = applyReturnedLists(state, ui);
  EXPECT_EQ(r.outcome, Outcome::Done);
  const Flags expected = {
      {"merrow:tab\tname", {"1"}}, {"merrow:two\tways", {"0"}}, {"merrow:two\x01ways", {"0"}}};
  // Both tables that are written alike keep their 0. Choosing one of them could mark a message in
  // the wrong group, so the mark goes into notSet.
  EXPECT_EQ(flags(), expected);
  ASSERT_TRUE(r.changed);
  EXPECT_EQ(r.changed->notSet, 1u);
}

TEST_F(ReconcileTest, NamesThatAreNotMessageTablesChangeNothing) {
  makeStore({{"Mail", {message("<m@x>", 0)}}, {"merrow:announce", {message("<a@x>", 0)}}});
  // Gives Outgoing a record, so the listed name "Outgoing" refers to a table that exists and has
  // content but is not a message table.
  sql("INSERT INTO \"Outgoing\" (\"To\") VALUES ('To: x')");
  const Flags before = flags();
  std::vector<ListedGroup> groups;
  int number = 0;
  // The names are two tables that hold no messages, a group the store lacks, a name whose quote
  // would end a quoted SQL identifier early, the engine's own schema table and an empty name.
  for (const char* name : {"Outgoing", "INI Info", "merrow.chat", "Mail\" SET \"Read\" = 1; --",
                           "sqlite_schema", ""}) {
    ++number;
    // The third group, merrow.chat, lists an ID that only merrow:announce holds, and the others
    // list the one in Mail. A mark that strayed into a real message table would therefore change a
    // flag.
    groups.push_back({name, '*', {messageText(' ', "", number == 3 ? "<a@x>" : "<m@x>", number)}});
  }
  returnLists(groups);
  // Unmatched groups are no fault of the lists: the run still ends as done, without a box.
  EXPECT_EQ(applyReturnedLists(state, ui).outcome, Outcome::Done);
  EXPECT_EQ(flags(), before);
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_TRUE(listsGone());
}

TEST_F(ReconcileTest, TableNamesMatchAsTheEngineDoesAndTheLaterListingWins) {
  // SQLite compares table names without regard to ASCII case, so "Mail" and "MAIL" are one table.
  // Its message is listed as read, then unread, then read again, and the last listing leaves 1.
  makeStore({{"Mail", {message("<m@x>", 0)}}});
  returnLists(
      {{"Mail", '*', {messageText(' ', "", "<m@x>", 1)}},
       {"MAIL", '*', {messageText('*', "", "<m@x>", 2), messageText(' ', "", "<m@x>", 2)}}});
  EXPECT_EQ(applyReturnedLists(state, ui).outcome, Outcome::Done);
  EXPECT_EQ(flags().at("Mail"), (std::vector<std::string>{"1"}));
}

TEST_F(ReconcileTest, AMissingListChangesNothing) {
  makeStore({{"Mail", {message("<m@x>", 0)}}});
  const Flags before = flags();
  const auto set = returnedSet({{"Mail", '*', {messageText(' ', "", "<m@x>", 1)}}});
  // A directory in a list's place cannot be read either.
  for (const std::string missing : {"grouplst.lst", "groups.lst", "subjects.lst", "directory"}) {
    SCOPED_TRACE(missing);
    // A fresh recorder for each round, so that the counts of boxes and beeps below belong to this
    // run alone.
    ui = RecordingUi{};
    returnLists(set);
    if (missing == "directory") {
      std::remove(dir.file("frompsi/subjects.lst").c_str());
      // Writing a file below the name subjects.lst makes that name a directory. The list itself
      // has to be removed first, or the path could not be created.
      writeBytes(dir.file("frompsi/subjects.lst/x"), "");
    } else {
      std::remove(dir.file("frompsi/" + missing).c_str());
    }
    EXPECT_EQ(applyReturnedLists(state, ui).outcome, Outcome::Problem);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].title, "Reconcile read messages");
    EXPECT_NE(ui.boxes[0].text.find("did not arrive from the palmtop"), std::string::npos);
    EXPECT_NE(ui.boxes[0].text.find(missing == "directory" ? "subjects.lst" : missing),
              std::string::npos);
    EXPECT_EQ(ui.beeps, 0);
    EXPECT_EQ(flags(), before);
    // A lone list that was read is gone, so it cannot meet a later run's other lists.
    EXPECT_EQ(entryCount(state.incomingDir, "grouplst.lst"), 0);
    EXPECT_EQ(entryCount(state.incomingDir, "groups.lst"), 0);
    // The inner file goes first, since a directory that is not empty cannot be removed.
    std::remove(dir.file("frompsi/subjects.lst/x").c_str());
    std::remove(dir.file("frompsi/subjects.lst").c_str());
  }
}

TEST_F(ReconcileTest, AStoreErrorLeavesEveryFlagAsItWas) {
  makeStore({{"Mail", {message("<m1@x>", 0), message("<m2@x>", 0)}},
             {"merrow:announce", {message("<a@x>", 0)}}});
  // The trigger refuses updates to the second listed table only. In SQLite, RAISE(ABORT) undoes
  // the failing statement but leaves the transaction open with its earlier changes, so Mail's
  // flags stay as they were only if the whole transaction is rolled back.
  sql("CREATE TRIGGER refuse BEFORE UPDATE ON \"merrow:announce\" "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  const Flags before = flags();
  returnLists(
      {{"Mail", '*', {messageText(' ', "", "<m1@x>", 1), messageText(' ', "", "<m2@x>", 1)}},
       {"merrow.announce", '*', {messageText(' ', "", "<a@x>", 2)}}});
  EXPECT_EQ(applyReturnedLists(state, ui).outcome, Outcome::Problem);
  ASSERT_EQ(ui.boxes.size(), 1u);
  // The engine's own reason must reach the user, along with the assurance that nothing was saved.
  EXPECT_NE(ui.boxes[0].text.find("refused by test"), std::string::npos);
  EXPECT_NE(ui.boxes[0].text.find("No read flag was changed."), std::string::npos);
  EXPECT_EQ(ui.boxes[0].icon, BoxIcon::Stop);
  EXPECT_EQ(ui.beeps, 0);
  EXPECT_EQ(flags(), before);
}

TEST_F(ReconcileTest, ALockedStoreIsWaitedForThenReportedUnchanged) {
  makeStore({{"Mail", {message("<m@x>", 0)}}});
  // Read before the lock is taken, because flags() opens the store itself and would be shut out as
  // well.
  const Flags before = flags();
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(state.storePath.c_str(), &holder), SQLITE_OK);
  // An exclusive transaction on a second connection keeps the reconcile out for its whole busy
  // timeout.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  returnLists({{"Mail", '*', {messageText(' ', "", "<m@x>", 1)}}});
  EXPECT_EQ(applyReturnedLists(state, ui).outcome, Outcome::Problem);
  // The lock has to be released before flags() below can read the store.
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find("locked"), std::string::npos);
  // The store's kind comes with its reason: a lock says so itself.
  EXPECT_EQ(ui.boxes[0].text.find("No read flag was changed."), std::string::npos)
      << ui.boxes[0].text;
  EXPECT_EQ(flags(), before);
}

TEST_F(ReconcileTest, ACursorLeftOnARecordDoesNotStopTheSave) {
  makeStore({{"Mail", {message("<m@x>", 0)}}});
  // Leaves the program's own cursor open on the store. An SQLite read that is still in progress
  // can hold a shared lock, which would keep another connection from committing.
  state.iniCursor.setDatabasePath(state.storePath);
  state.iniCursor.setRecordSource("INI Info");
  ASSERT_TRUE(state.iniCursor.open().ok());
  // Makes sure the cursor really rests on a record, since that is the state this test is about.
  ASSERT_FALSE(state.iniCursor.atEnd());
  returnLists({{"Mail", '*', {messageText(' ', "", "<m@x>", 1)}}});
  EXPECT_EQ(applyReturnedLists(state, ui).outcome, Outcome::Done);
  EXPECT_TRUE(ui.boxes.empty()) << ui.boxLines()[0];
  EXPECT_EQ(flags().at("Mail"), (std::vector<std::string>{"1"}));
}

// Damaged lists: whatever the damage, no flag changes at all, and one box
// names the damaged list.
TEST_F(ReconcileTest, ACutOrDamagedListChangesNoFlagAndIsNamed) {
  std::vector<MessageRecord> mail, news;
  ListedGroup mailGroup{"Mail", '*', {}}, newsGroup{"merrow.announce", 'D', {}};
  for (int i = 0; i < 8; ++i) {
    const std::string id = "<l" + std::to_string(i) + "@x>";
    // Both tables hold all eight IDs with opposite flags: <l1@x> is -1 in Mail and 0 in
    // merrow:announce. A mark applied to the wrong group would thus be noticed.
    mail.push_back(message(id, i % 2 ? -1 : 0));
    news.push_back(message(id, i % 2 ? 0 : -1));
    (i % 2 ? newsGroup : mailGroup)
        .records.push_back(messageText(
            i % 3 ? '*' : ' ', std::string(static_cast<std::size_t>(i) * 3, 's'), id, 1 + i % 2));
  }
  makeStore({{"Mail", mail}, {"merrow:announce", news}});
  const testlists::ReturnedSet whole = returnedSet({mailGroup, newsGroup});
  const Flags before = flags();

  // Runs one damaged set and expects a single box naming the given list, no flag changed and all
  // three lists deleted. An ASSERT in here leaves only the lambda, so the remaining cases still
  // run.
  auto expectRefused = [&](const testlists::ReturnedSet& set, const std::string& list) {
    ui = RecordingUi{};
    returnLists(set);
    const ReconcileResult r = applyReturnedLists(state, ui);
    EXPECT_EQ(r.outcome, Outcome::Problem);
    EXPECT_FALSE(r.changed);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].text.find("The list " + list + " from the palmtop is damaged ("),
              std::string::npos)
        << ui.boxes[0].text;
    EXPECT_NE(ui.boxes[0].text.find("no read flag was changed"), std::string::npos);
    EXPECT_EQ(ui.beeps, 0);
    EXPECT_EQ(flags(), before);
    EXPECT_TRUE(listsGone());
  };

  // Each list cut at every byte (a cut at a line's end included); where
  // the rounds are few (under wine), at an even spread of bytes and at every
  // line's end.
  for (std::string testlists::ReturnedSet::*list :
       {&testlists::ReturnedSet::groupIndex, &testlists::ReturnedSet::subjectIndex,
        &testlists::ReturnedSet::messageIndex}) {
    const std::string& text = whole.*list;
    // The step between cuts: 1 when testRounds returns the full size, and about a 24th of the text
    // when it returns 24.
    const std::size_t spread = text.size() / static_cast<std::size_t>(testing::testRounds(
                                                 static_cast<int>(text.size()), 24));
    // The loop stops short of the full size, because a cut there would leave the list whole.
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
      // True for a cut between CR and LF and for one just after LF. The second kind leaves only
      // whole lines, so the loss shows only when the lists are compared.
      const bool atLineEnd = text[cut] == '\n' || (cut > 0 && text[cut - 1] == '\n');
      if (cut % spread != 0 && !atLineEnd) continue;
      SCOPED_TRACE(cut);
      testlists::ReturnedSet set = whole;
      (set.*list).resize(cut);
      ui = RecordingUi{};
      returnLists(set);
      // The list named is not checked here. A group index cut after a whole line is valid in
      // itself, and the mismatch is then reported for the subject index.
      ASSERT_EQ(applyReturnedLists(state, ui).outcome, Outcome::Problem);
      ASSERT_EQ(flags(), before);
    }
  }

  // Damage that keeps every file's length, each named for its list.
  struct Damage {
    const char* what;
    std::string testlists::ReturnedSet::*list;
    std::size_t at;
    char byte;
    const char* named;
  };
  // The length of the first message record is also the offset of the second. Offsets below it
  // count back from the first record's end: -1 is its LF and -3 the last digit of its group
  // number.
  const std::size_t secondRecord = testlists::countedLine(mailGroup.records[0]).size();
  // In the first group line, byte 6 ends the subject offset, byte 15 ends the message count, and
  // byte 21 is the CR after 17 fixed columns and "Mail". In 84 + 5 + 6, a subject record takes 84
  // bytes, its prefix 5, and 6 is the last offset digit.
  const Damage damages[] = {
      {"a group line's subject offset", &testlists::ReturnedSet::groupIndex, 6, '9',
       "grouplst.lst"},
      {"a group line's message count", &testlists::ReturnedSet::groupIndex, 15, '3',
       "grouplst.lst"},
      {"a group line's line end", &testlists::ReturnedSet::groupIndex, 21, 'x', "grouplst.lst"},
      {"a subject's message offset", &testlists::ReturnedSet::subjectIndex, 84 + 5 + 6, '1',
       "groups.lst"},
      {"a subject's length byte", &testlists::ReturnedSet::subjectIndex, 3, 'L', "groups.lst"},
      {"a record's length byte", &testlists::ReturnedSet::messageIndex, secondRecord + 3, '\x7f',
       "subjects.lst"},
      {"a record's group number", &testlists::ReturnedSet::messageIndex, secondRecord - 3, '2',
       "subjects.lst"},
      {"a record's ID field", &testlists::ReturnedSet::messageIndex, secondRecord - 7, 'x',
       "subjects.lst"},
      {"a record's line end", &testlists::ReturnedSet::messageIndex, secondRecord - 1, ' ',
       "subjects.lst"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    testlists::ReturnedSet set = whole;
    ASSERT_LT(d.at, (set.*d.list).size());
    (set.*d.list)[d.at] = d.byte;
    expectRefused(set, d.named);
  }
  // A record more or less than the lists count.
  testlists::ReturnedSet extra = whole;
  // The added record is whole and names a real group, so only the total length gives it away.
  extra.messageIndex += testlists::countedLine(messageText(' ', "", "<l0@x>", 1));
  expectRefused(extra, "subjects.lst");

  // Bytes changed at random in any list: no crash, and flags change only in
  // a run that takes the lists as whole.
  std::mt19937 random(7);
  for (int round = 0; round < testing::testRounds(300, 30); ++round) {
    testlists::ReturnedSet set = whole;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int c = 0; c < changes; ++c) {
      // Each list is picked about one time in three: the first draw takes the group index for a
      // third, and the second splits the rest evenly.
      std::string& target = random() % 3 == 0   ? set.groupIndex
                            : random() % 2 == 0 ? set.subjectIndex
                                                : set.messageIndex;
      target[random() % target.size()] = static_cast<char>(random() % 256);
    }
    ui = RecordingUi{};
    returnLists(set);
    const ReconcileResult r = applyReturnedLists(state, ui);
    // Some changes leave the lists in agreement, such as one to a mark or to a letter of a group
    // name. Such a run may end as done and set flags, so only the other runs are compared.
    if (r.outcome != Outcome::Done) {
      ASSERT_EQ(flags(), before) << "round " << round;
    }
    // Restores the starting flags for the next round. The third character of an ID is its digit:
    // <l3@x> gives 3 % 2 = 1, so -1 in Mail and 0 in merrow:announce.
    sql("UPDATE \"Mail\" SET \"Read\" = (CAST(substr(\"Message_ID\", 3, 1) AS INTEGER) % 2) * -1;"
        "UPDATE \"merrow:announce\" SET \"Read\" = "
        "(1 - CAST(substr(\"Message_ID\", 3, 1) AS INTEGER) % 2) * -1");
    ASSERT_EQ(flags(), before);
  }

  // The whole set is taken.
  ui = RecordingUi{};
  // Shows that the undamaged set is accepted and does change flags, for example <l0@x> in Mail
  // from 0 to read. Without this the refusals above could have some other cause.
  returnLists(whole);
  EXPECT_EQ(applyReturnedLists(state, ui).outcome, Outcome::Done);
  EXPECT_NE(flags(), before);
}

// Goes through all four combinations. Only an unread mark in a group without the all-read mark
// gives false.
TEST(ReadValue, UnreadOnlyForAStarOutsideAnAllReadGroup) {
  EXPECT_FALSE(readValue(true, false));
  EXPECT_TRUE(readValue(true, true));
  EXPECT_TRUE(readValue(false, false));
  EXPECT_TRUE(readValue(false, true));
}

}  // namespace
}  // namespace merpsion
