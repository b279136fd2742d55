// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "storemaker/store_maker.h"
#include "support/store_steps.h"
#include "support/temp_dir.h"

namespace merpsion::store {
namespace {

using storemaker::MessageRecord;
using testing::orThrow;
using testing::TempDir;

// Fills only what the tests look at; the other fields keep the defaults of MessageRecord. The read
// value goes in as given, so a caller can pass -1 as well as 0 or 1 for a Yes/No field.
MessageRecord message(std::string id, std::int64_t read, std::string subject = "Subject") {
  MessageRecord m;
  m.read = read;
  m.messageId = std::move(id);
  m.subject = std::move(subject);
  m.orgGrp = "merrow.announce";
  return m;
}

// Each test gets its own store in its own temporary directory, written anew by SetUp, so a test
// may change, lock or add triggers to the file without touching the others. Many expectations
// count on the four records of merrow:announce and their order.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storemaker::StoreContents contents;
    contents.iniInfo = storemaker::iniRecords("Ann Demo", "ann@merrow.example", "1042", "KEEP=TRUE",
                                              {"merrow.announce", "merrow.help.hardware"});
    // Only the identity is given a value here, so this record shows how null Yes/No, text and memo
    // fields read.
    MessageRecord nulls;
    nulls.read = std::nullopt;
    nulls.messageId = "<nulls@x>";
    // The identity <a@x> stands twice on purpose, as records 1 and 3 with different subjects. The
    // tests use this to tell a change to one record from a change to each record with that
    // identity. Adding or reordering records here breaks the lists and record numbers expected
    // below.
    contents.tables = {
        {"Mail", {}},
        {"merrow:announce",
         {message("<a@x>", 0), message("<o'brien@x>", -1), message("<a@x>", 0, "second a"), nulls}},
        {"merrow:help:hardware", {}},
    };
    storemaker::writeStore(dir.path(), contents);
    path = dir.file("merrow.mdb");
  }

  // Points the cursor at a table of the fixture's store and throws the StoreError if it can't be
  // opened. After it the cursor stands on the first record, or at the end if the table is empty,
  // so callers read fields without moveFirst.
  void open(RecordCursor& c, const std::string& table) {
    c.setDatabasePath(path);
    c.setRecordSource(table);
    orThrow(c.open());
  }

  TempDir dir;
  std::string path;
};

TEST_F(StoreTest, WalksRecordsInOrderAndReadsFields) {
  RecordCursor c;
  open(c, "merrow:announce");
  std::vector<std::string> ids;
  for (orThrow(c.moveFirst()); !c.atEnd(); orThrow(c.moveNext()))
    ids.push_back(orThrow(c.text("Message_ID")));
  EXPECT_EQ(ids, (std::vector<std::string>{"<a@x>", "<o'brien@x>", "<a@x>", "<nulls@x>"}));

  orThrow(c.moveFirst());
  orThrow(c.moveNext());
  EXPECT_EQ(c.yesNo("Read"), 1);  // -1 reads as 1
  orThrow(c.moveNext());
  orThrow(c.moveNext());
  EXPECT_EQ(c.yesNo("Read"), 0);  // null reads as 0
  EXPECT_EQ(c.text("Subject"), "");
  EXPECT_EQ(c.text("Fren_name"), "");
  EXPECT_EQ(c.valueKind("Mes1"), FieldValueKind::Null);
}

TEST_F(StoreTest, EmptyTableStandsAtEnd) {
  RecordCursor c;
  open(c, "merrow:help:hardware");
  EXPECT_TRUE(c.atEnd());
  // Moving on from the end is no error, and the cursor stays at the end.
  orThrow(c.moveNext());
  EXPECT_TRUE(c.atEnd());
}

TEST_F(StoreTest, IniInfoFirstAndSecondRecord) {
  RecordCursor c;
  open(c, "INI Info");
  EXPECT_EQ(c.text("Data01"), "Ann Demo");
  EXPECT_EQ(c.text("Data06"), "1042");
  orThrow(c.moveNext());
  EXPECT_EQ(c.text("Data01"), "KEEP=TRUE");
  // Each group name is followed by CR LF, the last one too.
  EXPECT_EQ(c.text("Data04"), "merrow.announce\r\nmerrow.help.hardware\r\n");
}

TEST_F(StoreTest, FindFirstMatchesTheWholeIdAsAValue) {
  RecordCursor c;
  open(c, "merrow:announce");
  // The apostrophe would end a quoted SQL text early if the identity were pasted into the
  // statement.
  ASSERT_EQ(RecordPresence::Present, c.findFirst("<o'brien@x>"));
  EXPECT_EQ(c.text("Message_ID"), "<o'brien@x>");
  EXPECT_EQ(c.yesNo("Read"), 1);

  // The cursor stands on record 2 here, yet the search finds record 1 and not record 3: findFirst
  // starts from the top of the table, not from the current record.
  ASSERT_EQ(RecordPresence::Present, c.findFirst("<a@x>"));
  EXPECT_EQ(c.text("Subject"), "Subject");  // the first of two records
  const auto id = orThrow(c.recordId());
  EXPECT_EQ(RecordPresence::Absent, c.findFirst("<none@x>"));
  EXPECT_EQ(c.recordId(), id);  // stays put
  EXPECT_EQ(RecordPresence::Absent, c.findFirst("' OR '1'='1"));
  EXPECT_EQ(RecordPresence::Absent, c.findFirst("<a@x"));  // no partial match
}

TEST_F(StoreTest, EditAndSaveChangesOnlyTheCurrentRecord) {
  RecordCursor c;
  open(c, "merrow:announce");
  ASSERT_EQ(RecordPresence::Present, c.findFirst("<a@x>"));
  orThrow(c.editAndSave("Read", std::int64_t{1}));
  // A second cursor reads the store again, so the check doesn't rest on values the first cursor
  // may still hold.
  RecordCursor check;
  open(check, "merrow:announce");
  std::vector<int> reads;
  for (; !check.atEnd(); orThrow(check.moveNext())) reads.push_back(orThrow(check.yesNo("Read")));
  // Only the first value was changed, from 0 to 1. The second was stored as -1 and reads as 1
  // anyway, the third shares the edited record's identity but stays 0, and the fourth is null and
  // reads as 0.
  EXPECT_EQ(reads, (std::vector<int>{1, 1, 0, 0}));
}

TEST_F(StoreTest, AddAndSaveAppendsARecord) {
  RecordCursor c;
  open(c, "Outgoing");
  // SetUp lists no Outgoing table, but the written store has one, empty.
  EXPECT_TRUE(c.atEnd());
  orThrow(
      c.addAndSave({{"To", std::string("To: bob@example.com\r\n")}, {"Mail", std::int64_t{1}}}));
  orThrow(c.addAndSave(
      {{"To", std::string("Newsgroups: merrow.local\r\n")}, {"Mail", std::int64_t{0}}}));
  // Opening again puts the cursor on the first of the two added records, which come back in the
  // order they were added.
  orThrow(c.open());
  EXPECT_EQ(c.text("To"), "To: bob@example.com\r\n");
  EXPECT_EQ(c.yesNo("Mail"), 1);
  orThrow(c.moveNext());
  EXPECT_EQ(c.yesNo("Mail"), 0);
  orThrow(c.moveNext());
  EXPECT_TRUE(c.atEnd());
}

TEST_F(StoreTest, FaultsNameTheStoreAndTheReason) {
  RecordCursor c;
  // Gives the kind and text of the StoreError that f throws. Without an error it gives Failed and
  // "no error", so a check of the kind alone proves a throw only when it expects a kind other than
  // Failed, as the checks below do.
  auto kindOf = [](auto&& f) {
    try {
      f();
    } catch (const StoreError& e) {
      return std::make_pair(e.kind(), std::string(e.what()));
    }
    return std::make_pair(StoreError::Kind::Failed, std::string("no error"));
  };
  c.setDatabasePath(path);
  c.setRecordSource("merrow:chat");
  auto [kind, text] = kindOf([&] { orThrow(c.open()); });
  EXPECT_EQ(kind, StoreError::Kind::NoTable);
  EXPECT_NE(text.find(path), std::string::npos);
  EXPECT_NE(text.find("merrow:chat"), std::string::npos);

  // The same cursor is used again after its failed open, which must not spoil it for a table that
  // exists.
  open(c, "merrow:announce");
  EXPECT_EQ(kindOf([&] { orThrow(c.text("Nonsense")); }).first, StoreError::Kind::NoField);
  EXPECT_EQ(kindOf([&] {
              orThrow(c.addAndSave({{"Nonsense", std::string("x")}}));
            }).first,
            StoreError::Kind::NoField);

  c.setDatabasePath(dir.file("missing.mdb"));
  std::tie(kind, text) = kindOf([&] { orThrow(c.open()); });
  EXPECT_EQ(kind, StoreError::Kind::CannotOpen);
  EXPECT_NE(text.find("does not exist"), std::string::npos);

  // The file exists but its content is no database, which must be told apart from the missing file
  // above.
  testing::writeBytes(dir.file("junk.mdb"), std::string(512, 'x'));
  c.setDatabasePath(dir.file("junk.mdb"));
  EXPECT_EQ(kindOf([&] { orThrow(c.open()); }).first, StoreError::Kind::NotAStore);
}

// Opening gives the store's sentence as the reason and its kind as the code.
TEST_F(StoreTest, OpeningSaysWhyAndOfWhatKind) {
  testing::writeBytes(dir.file("junk.mdb"), std::string(512, 'x'));
  const struct {
    std::string path;
    StoreError::Kind kind;
    const char* said;
  } cases[] = {
      {dir.file("missing.mdb"), StoreError::Kind::CannotOpen, "does not exist"},
      {dir.file("junk.mdb"), StoreError::Kind::NotAStore, "junk.mdb"},
  };
  // Database::open returns its failure instead of throwing it, so kind and sentence are read from
  // the result here, without orThrow.
  for (const auto& c : cases) {
    const auto opened = Database::open(c.path);
    ASSERT_FALSE(opened) << c.path;
    EXPECT_EQ(opened.code(), c.kind) << opened.reason();
    EXPECT_NE(opened.code(), StoreError::Kind::Failed);
    EXPECT_NE(opened.reason().find(c.said), std::string::npos) << opened.reason();
  }
  const auto good = Database::open(path);
  ASSERT_TRUE(good) << good.reason();
  EXPECT_EQ((*good)->hasTable("Outgoing").value(), TablePresence::Present);
}

TEST_F(StoreTest, ASaveThatFailsIsReported) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // A trigger is kept in the database file, so it still acts on the cursor's own connection after
  // this one is closed. It aborts each insert into Outgoing with a known text, which must reach
  // the StoreError.
  sqlite3_exec(db,
               "CREATE TRIGGER refuse BEFORE INSERT ON \"Outgoing\" "
               "BEGIN SELECT RAISE(ABORT, 'refused by test'); END",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  RecordCursor c;
  open(c, "Outgoing");
  try {
    orThrow(c.addAndSave({{"To", std::string("To: x\r\n")}}));
    FAIL() << "no error";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind(), StoreError::Kind::Failed);
    EXPECT_NE(std::string(e.what()).find("refused by test"), std::string::npos);
  }
}

TEST_F(StoreTest, ALockedStoreIsWaitedForThenReported) {
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  // An exclusive transaction keeps other connections from reading as well as writing, so merely
  // opening the cursor already runs into the lock.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  RecordCursor c;
  // The holder doesn't let go during the open, so the wait is bound to run out; a small value
  // keeps the test short.
  c.setBusyTimeout(200);
  c.setDatabasePath(path);
  c.setRecordSource("merrow:announce");
  try {
    orThrow(c.open());
    FAIL() << "no error";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind(), StoreError::Kind::Locked);
    EXPECT_NE(std::string(e.what()).find("locked"), std::string::npos);
  }
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  // Once the lock is gone the same cursor opens, without its path or table being set again.
  orThrow(c.open());
  EXPECT_FALSE(c.atEnd());
}

TEST_F(StoreTest, TransactionRollsBackUnlessCommitted) {
  RecordCursor c;
  open(c, "merrow:announce");
  {
    // The transaction has to be begun on the cursor's own database to cover its edit. It is held
    // in a named variable until the closing brace, where it ends without a commit and the edit is
    // undone.
    const auto t = testing::orThrow(Transaction::begin(c.database()));
    orThrow(c.editAndSave("Read", std::int64_t{1}));
  }
  // Opening again reads the value from the store rather than one left in the cursor from the edit.
  orThrow(c.open());
  EXPECT_EQ(c.yesNo("Read"), 0);
  {
    const auto t = testing::orThrow(Transaction::begin(c.database()));
    orThrow(c.editAndSave("Read", std::int64_t{1}));
    EXPECT_TRUE(t->commit().ok());
  }
  orThrow(c.open());
  EXPECT_EQ(c.yesNo("Read"), 1);
}

TEST_F(StoreTest, ScanStreamsFieldsInRowidOrderAndStopsOnRequest) {
  const auto dbOwned = testing::openStore(path);
  Database& db = *dbOwned;
  std::vector<std::string> seen;
  // The lower-case message_id finds the field Message_ID, as letter case doesn't count in field
  // names. The numbers given to text, yesNo and isNull are places in this list, not in the table:
  // 0 is the identity, 1 is Read.
  EXPECT_TRUE(db.scan("merrow:announce", {"message_id", "Read"}, [&](const ScannedRecord& r) {
                  seen.push_back(std::to_string(r.recordId()) + " " + std::string(r.text(0)) + " " +
                                 std::to_string(r.yesNo(1)) + (r.isNull(1) ? " null" : ""));
                  return true;
                }).ok());
  EXPECT_EQ(seen, (std::vector<std::string>{"1 <a@x> 0", "2 <o'brien@x> 1", "3 <a@x> 0",
                                            "4 <nulls@x> 0 null"}));
  int visits = 0;
  EXPECT_TRUE(db.scan("merrow:announce", {"Message_ID"}, [&](const ScannedRecord&) {
                  // The second visit returns false (2 < 2), so the scan ends after two of the four
                  // records, and stopping early still counts as success.
                  return ++visits < 2;
                }).ok());
  EXPECT_EQ(visits, 2);

  // A field that does not exist is reported, never read as a quoted literal.
  const auto none = [](const ScannedRecord&) { return true; };
  EXPECT_EQ(db.scan("merrow:announce", {"Nonsense"}, none).code(), StoreError::Kind::NoField);
  EXPECT_EQ(db.scan("merrow:chat", {"Read"}, none).code(), StoreError::Kind::NoTable);
}

// The unread scan filters in SQL; it must take exactly the records a field
// read calls unread, whatever the Read field holds, in a column of any type
// (in one of no type texts and reals stay as they were stored).
TEST_F(StoreTest, UnreadScanAgreesWithTheYesNoReading) {
  // These are SQL literals, pasted as they stand into the inserts below. They mix null, numbers,
  // texts and blobs, with several ways of writing zero.
  const char* values[] = {"NULL", "0",     "1",     "-1",   "0.0",  "-0.0",   "2.5",
                          "''",   "'0'",   "'0.0'", "'00'", "' 0'", "'yes'",  "'1'",
                          "'no'", "X'30'", "X'31'", "X''",  "'-0'", "'0abc'", "1e-300"};
  // The column type decides what SQLite really stores. The text '0.0' becomes the integer 0 in an
  // INTEGER column and a real in a REAL one, but stays text in a TEXT column or one without a
  // type; the number 0 becomes the text '0' under TEXT.
  for (const char* type : {"INTEGER", "", "TEXT", "REAL"}) {
    SCOPED_TRACE(type);
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    // Each round makes the same table with another column type, so the one of the round before has
    // to go first. Message_ID holds quote() of the inserted value, so a mismatch shows which
    // literal caused it.
    std::string sql =
        "DROP TABLE IF EXISTS \"merrow:kinds\"; CREATE TABLE \"merrow:kinds\" "
        "(\"Read\" " +
        std::string(type) + ", \"Message_ID\" TEXT);";
    for (const char* v : values)
      sql += std::string("INSERT INTO \"merrow:kinds\" VALUES (") + v + ", quote(" + v + "));";
    ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);

    const auto dbOwned = testing::openStore(path);

    const Database& db = *dbOwned;
    std::vector<std::string> byField, byScan;
    // The reference list: it visits each record and picks by yesNo in the visitor, where
    // scanUnread leaves the picking to the engine.
    EXPECT_TRUE(db.scan("merrow:kinds", {"Read", "Message_ID"}, [&](const ScannedRecord& r) {
                    if (r.yesNo(0) == 0) byField.emplace_back(r.text(1));
                    return true;
                  }).ok());
    EXPECT_TRUE(db.scanUnread("merrow:kinds", {"Message_ID"}, [&](const ScannedRecord& r) {
                    byScan.emplace_back(r.text(0));
                    return true;
                  }).ok());
    EXPECT_EQ(byScan, byField);
    // Keeps the comparison from passing on two empty or nearly empty lists.
    EXPECT_GE(byScan.size(), 6u);
    const platform::Result<TableCounts> counted = db.countRecords("merrow:kinds");
    ASSERT_TRUE(counted.ok()) << counted.reason();
    EXPECT_EQ(counted->unread, byField.size());
  }
}

TEST_F(StoreTest, FieldWriterChangesTheChosenRecordsOnly) {
  const auto dbOwned = testing::openStore(path);
  Database& db = *dbOwned;
  {
    // The inner block ends the writer before the scan below reads the table. Records are chosen by
    // record id, so 1 and 2 are the first two of merrow:announce.
    const auto w = testing::orThrow(FieldWriter::open(db, "merrow:announce", "Read"));
    EXPECT_TRUE(w->set(1, std::int64_t{1}).ok());
    EXPECT_TRUE(w->set(2, std::int64_t{0}).ok());
    EXPECT_TRUE(w->set(99, std::int64_t{1}).ok());  // no such record: nothing changes
  }
  std::vector<int> reads;
  EXPECT_TRUE(db.scan("merrow:announce", {"Read"}, [&](const ScannedRecord& r) {
                  reads.push_back(r.yesNo(0));
                  return true;
                }).ok());
  // Record 1 went from 0 to 1 and record 2 from -1 to 0; record 3 and the null record 4 read as
  // before.
  EXPECT_EQ(reads, (std::vector<int>{1, 0, 0, 0}));
  EXPECT_FALSE(FieldWriter::open(db, "merrow:announce", "Nonsense"));
  // The quote in this table name would close the quoted identifier and let the rest run as SQL if
  // it weren't doubled; as a plain name it matches no table, so the writer doesn't open.
  EXPECT_FALSE(FieldWriter::open(db, "Mail\" WHERE 1; --", "Read"));
}

TEST(QuoteIdentifier, DoublesInnerQuotes) {
  EXPECT_EQ(quoteIdentifier("INI Info"), "\"INI Info\"");
  // The inner quote is doubled and the whole is wrapped in quotes, so the three characters a"b
  // become six.
  EXPECT_EQ(quoteIdentifier("a\"b"), "\"a\"\"b\"");
}

}  // namespace
}  // namespace merpsion::store
