// SPDX-License-Identifier: GPL-3.0-or-later
// The ODBC engine on the SQLite forms of the Access fixtures, through the
// SQLite ODBC driver (unixODBC on Linux; under wine, its odbc32 hands the
// calls to the same driver): everything it reads must equal what the SQLite
// engine reads from the same file, and what it writes must be what the SQLite
// engine then finds. The statements are the ones the Access driver gets.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <sqlite3.h>

#include <iostream>

#include "platform/paths.h"
#include "store/engine.h"
#include "store/store.h"
#include "support/access_fixtures.h"
#include "support/store_steps.h"
#include "support/temp_dir.h"

namespace merpsion::store {
namespace {

using testing::TempDir;

// Passed to every SQLite ODBC connection opened here. In the locked-store test the holder keeps
// its lock for the whole attempt, so a longer timeout could only make that test slower, not change
// its result.
constexpr int kTimeoutMs = 200;

// The path as the driver must be given it: under wine the SQLite ODBC driver
// is a Linux library behind wine's odbc32, which opens the file by its Unix
// name.
std::string driverPath(const std::string& path) {
#ifdef _WIN32
  using UnixName = char*(__cdecl*)(const wchar_t*);
  // The function is looked up at run time because only wine's kernel32 exports it; on real Windows
  // the lookup gives null and the path is used as it stands. The cast goes through void* because
  // compilers may warn about a direct cast between unrelated function pointer types.
  const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName) {
    char* name = unixName(platform::nativePath(path).c_str());
    if (name) {
      // The name is copied before its buffer is released. Wine allocates that buffer on the
      // process heap and leaves it to the caller, so it must go back through HeapFree and not free
      // or delete.
      std::string out = name;
      HeapFree(GetProcessHeap(), 0, name);
      return out;
    }
  }
#endif
  // Reached outside Windows, on real Windows, and when wine has no Unix name for the path.
  return path;
}

// The path goes in twice: the connection string carries the form the driver can open, while the
// engine is handed the path as the caller wrote it.
std::unique_ptr<detail::Engine> sqliteOdbc(const std::string& path) {
  return detail::openOdbcEngine(detail::sqliteOdbcConnection(driverPath(path), kTimeoutMs), path,
                                "SQLite3");
}

// The store at path through the SQLite ODBC driver; skips the test when this
// system has no such driver.
std::unique_ptr<Database> throughOdbc(const std::string& path) {
  // A store that cannot be opened leaves here as an exception; haveSqliteOdbc relies on that to
  // tell a missing driver from other failures.
  return testing::orThrow(Database::open(path, sqliteOdbc(path)));
}

// False when this system has no SQLite ODBC driver (or no driver manager);
// any other failure to open a store through it fails the test, rather than
// passing for a missing driver.
bool haveSqliteOdbc() {
  // The probe opens a real store from a directory of its own, so it goes through the same steps as
  // the tests and leaves their files alone.
  TempDir dir;
  storemaker::writeStore(dir.file("s"), testing::edgeStore());
  try {
    throughOdbc(dir.file("s/merrow.mdb"));
    return true;
  } catch (const StoreError& e) {
    const std::string why = e.what();
    // The two cases are told apart by the wording of the error, so rewording either message in the
    // engine turns a skip into a failure here.
    const bool missing = why.find("is not installed") != std::string::npos ||
                         why.find("driver manager cannot be used") != std::string::npos;
    // ADD_FAILURE does not leave the function. The caller still gets false and stops, but the
    // failure stays on record.
    if (!missing) ADD_FAILURE() << e.what() << " (" << driverPath(dir.file("s/merrow.mdb")) << ")";
    return false;
  }
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave only the helper and the test would run on.
#define NEED_SQLITE_ODBC() \
  if (!haveSqliteOdbc()) GTEST_SKIP() << "the SQLite ODBC driver (libsqliteodbc) is not installed"

// Every field of every record, identities included (both engines number
// records by the same ID here).
std::vector<std::string> everything(const Database& db, const std::string& table, bool unread) {
  // The string_views below point into these names, so they must live until the scan is over.
  const auto names = db.fields(table).value();
  const std::vector<std::string_view> fields(names.begin(), names.end());
  std::vector<std::string> out;
  EXPECT_TRUE(db.scanWith(unread, table, fields, [&](const ScannedRecord& r) {
                  std::string line = std::to_string(r.recordId()) + ":";
                  for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
                    const std::string_view name = fields[static_cast<std::size_t>(i)];
                    // Yes/No fields are recognised by name and read as numbers, the rest as text.
                    // Record 7 with the text "a" and then Read set gives "7:a|1|". The "<null>"
                    // mark keeps a null apart from an empty string, which would otherwise look the
                    // same.
                    if (name == "Read" || name == "Mail" || name == "Keep")
                      line += std::to_string(r.yesNo(i)) + "|";
                    else
                      line += (r.isNull(i) ? "<null>" : "") + std::string(r.text(i)) + "|";
                  }
                  out.push_back(line);
                  return true;
                }).ok());
  return out;
}

TEST(OdbcEngine, ReadsEveryFixtureAsTheSqliteEngineDoes) {
  NEED_SQLITE_ODBC();
  for (const auto& f : testing::kAccessFixtures) {
    SCOPED_TRACE(f.file);
    TempDir dir;
    storemaker::writeStore(dir.file("s"), f.contents());
    const std::string path = dir.file("s/merrow.mdb");
    const auto sOwned = testing::openStore(path);
    const Database& s = *sOwned;
    const auto o = throughOdbc(path);
    EXPECT_FALSE(o->readOnly());
    // Tables and fields are asserted, not just expected: the comparisons below use the SQLite
    // engine's table list for both stores, and each store's own field list to build its lines.
    ASSERT_EQ(o->tables().value(), s.tables().value());
    const std::vector<std::string> allTables = s.tables().value();
    for (const auto& table : allTables) {
      SCOPED_TRACE(table);
      ASSERT_EQ(o->fields(table).value(), s.fields(table).value());
      // Null text, Yes/No values, cp1252 bytes, memo bodies longer than one
      // piece of SQLGetData.
      EXPECT_EQ(everything(*o, table, false), everything(s, table, false));
      // Without a Read field there is nothing to tell unread records by, so the unread scan and
      // the counts are left out for such a table.
      if (s.hasField(table, "Read").value() == FieldPresence::Absent) continue;
      EXPECT_EQ(everything(*o, table, true), everything(s, table, true));
      const platform::Result<TableCounts> scount = s.countRecords(table),
                                          ocount = o->countRecords(table);
      ASSERT_TRUE(scount.ok()) << scount.reason();
      ASSERT_TRUE(ocount.ok()) << ocount.reason();
      const TableCounts &sc = *scount, &oc = *ocount;
      EXPECT_EQ(oc.records, sc.records);
      EXPECT_EQ(oc.unread, sc.unread);
    }
  }
}

TEST(OdbcEngine, CursorLookupsAndSearchFindTheSameRecords) {
  NEED_SQLITE_ODBC();
  TempDir dir;
  storemaker::writeStore(dir.file("s"), testing::edgeStore());
  const std::string path = dir.file("s/merrow.mdb");
  const auto o = throughOdbc(path);
  const auto sOwned = testing::openStore(path);
  const Database& s = *sOwned;
  std::vector<std::pair<std::int64_t, std::string>> ids;
  EXPECT_TRUE(s.scan("Mail", {"Message_ID"}, [&](const ScannedRecord& r) {
                 ids.emplace_back(r.recordId(), std::string(r.text(0)));
                 return true;
               }).ok());
  ASSERT_FALSE(ids.empty());
  const auto reader = testing::orThrow(RecordReader::open(*o, "Mail", {"Message_ID", "Mes1"}));
  // Going backwards through the IDs makes the reader find records out of scan order, with one open
  // reader serving every lookup.
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    std::string seen;
    ASSERT_EQ(reader->read(it->first, [&](const ScannedRecord& r) { seen = r.text(0); }),
              RecordPresence::Present);
    EXPECT_EQ(seen, it->second);
  }
  EXPECT_EQ(reader->read(999999, [](const ScannedRecord&) {}), RecordPresence::Absent);
  const auto engine = sqliteOdbc(path);
  // The last record is the expected answer, which holds only while no earlier record in the
  // fixture has the same Message_ID.
  EXPECT_EQ(engine->findFirst("Mail", "Message_ID", ids.back().second),
            std::optional<std::int64_t>(ids.back().first));
  EXPECT_EQ(engine->findFirst("Mail", "Message_ID", "<nobody@nowhere>"), std::nullopt);
}

TEST(OdbcEngine, WritesAreOneTransactionThatTheSqliteEngineSees) {
  NEED_SQLITE_ODBC();
  TempDir dir;
  storemaker::writeStore(dir.file("s"), testing::edgeStore());
  const std::string path = dir.file("s/merrow.mdb");
  std::vector<std::int64_t> ids;
  EXPECT_TRUE(testing::openStore(path)
                  ->scan("Mail", {"Read"},
                         [&](const ScannedRecord& r) {
                           ids.push_back(r.recordId());
                           return true;
                         })
                  .ok());
  // Asserted because ids[0] and ids[1] are used below without another check.
  ASSERT_GE(ids.size(), 2u);
  // A body longer than any one piece, with every cp1252 byte but NUL.
  std::string body;
  // The bytes run from 1 to 255 and start again: i = 254 gives 255 and i = 255 gives 1, so NUL
  // never occurs.
  for (int i = 0; i < 40000; ++i) body.push_back(static_cast<char>(1 + i % 255));
  // Each call opens its own connection and closes it on return. Locals are destroyed in reverse
  // order, so the inserter and the field writer go before the transaction, and the transaction
  // before the database. Without a commit, the end of the transaction object has to undo the
  // writes.
  const auto write = [&](bool commit) {
    const auto o = throughOdbc(path);
    const auto t = testing::orThrow(Transaction::begin(*o));
    const auto read = testing::orThrow(FieldWriter::open(*o, "Mail", "Read"));
    EXPECT_TRUE(read->set(ids[0], std::int64_t{1}).ok());
    EXPECT_TRUE(read->set(ids[1], std::int64_t{0}).ok());
    const auto add =
        testing::orThrow(RecordInserter::open(*o, "Outgoing", {"To", "Message", "Mail", "Keep"}));
    EXPECT_TRUE(
        add->add({std::string("To: ann@example.org\r\n"), body, std::int64_t{1}, std::int64_t{0}})
            .ok());
    if (commit) {
      EXPECT_TRUE(t->commit().ok());
    }
  };
  // The store is opened afresh for each count, so the number comes from the file and not from the
  // connection that wrote.
  const auto outgoingCount = [&] {
    int n = 0;
    EXPECT_TRUE(testing::openStore(path)
                    ->scan("Outgoing", {"To"}, [&](const ScannedRecord&) { return ++n, true; })
                    .ok());
    return n;
  };
  write(false);  // rolled back: nothing changed
  // Zero also depends on the fixture starting with an empty Outgoing table, as does the single row
  // expected at the end.
  EXPECT_EQ(outgoingCount(), 0);
  write(true);
  const auto sOwned = testing::openStore(path);
  const Database& s = *sOwned;
  std::vector<int> flags;
  EXPECT_TRUE(s.scan("Mail", {"Read"}, [&](const ScannedRecord& r) {
                 // The flags arrive in scan order, the same order in which ids was filled, so {1,
                 // 0} matches ids[0] and ids[1].
                 if (r.recordId() == ids[0] || r.recordId() == ids[1]) flags.push_back(r.yesNo(0));
                 return true;
               }).ok());
  EXPECT_EQ(flags, (std::vector<int>{1, 0}));
  std::vector<std::string> outgoing;
  EXPECT_TRUE(s.scan("Outgoing", {"To", "Message", "Mail", "Keep"}, [&](const ScannedRecord& r) {
                 // The body is reduced to 1 or 0 for equality, so a mismatch does not print 40000
                 // bytes.
                 outgoing.push_back(std::string(r.text(0)) + "|" +
                                    std::to_string(r.text(1) == body) + "|" +
                                    std::to_string(r.yesNo(2)) + "|" + std::to_string(r.yesNo(3)));
                 return true;
               }).ok());
  EXPECT_EQ(outgoing, (std::vector<std::string>{"To: ann@example.org\r\n|1|1|0"}));
}

TEST(OdbcEngine, ALockedStoreIsTheStoresLockedError) {
  NEED_SQLITE_ODBC();
  TempDir dir;
  storemaker::writeStore(dir.file("s"), testing::edgeStore());
  const std::string path = dir.file("s/merrow.mdb");
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first write, so any
  // other connection that tries to write finds the store busy.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // Starts as something other than Locked, so the test passes only if that kind was really
  // reported.
  StoreError::Kind kind = StoreError::Kind::Failed;
  std::string what;
  // The lock may show up at different steps, either as a thrown StoreError or as a returned
  // status. Both routes end in kind and what.
  try {
    const auto o = throughOdbc(path);
    const auto t = testing::orThrow(Transaction::begin(*o));
    const auto read = testing::orThrow(FieldWriter::open(*o, "Mail", "Read"));
    std::int64_t first = 0;
    EXPECT_TRUE(o->scan("Mail", {"Read"}, [&](const ScannedRecord& r) {
                   first = r.recordId();
                   // Stops after the first record, since one ID is enough for the write.
                   return false;
                 }).ok());
    platform::Status committed = read->set(first, std::int64_t{1});
    // Commit is tried only if the write itself succeeded, so the first error is the one examined.
    if (committed) committed = t->commit();
    if (committed) ADD_FAILURE() << "the write went through a lock";
    if (committed.code() == StoreError::Kind::Locked) kind = StoreError::Kind::Locked;
    what = committed.reason();
  } catch (const StoreError& e) {
    kind = e.kind();
    what = e.what();
  }
  EXPECT_EQ(kind, StoreError::Kind::Locked) << what;
  // The lock is held until the outcome has been checked, and the handle is closed before the
  // temporary directory goes out of scope.
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
}

// There is no driver check at the top because the first two parts do not need the SQLite driver.
TEST(OdbcEngine, AMissingDriverIsNamedAndABracketInANameIsRefused) {
  TempDir dir;
  storemaker::writeStore(dir.file("s"), testing::edgeStore());
  const std::string path = dir.file("s/merrow.mdb");
  try {
    // The name expected in the message comes from the last argument, not from the Driver value in
    // the connection string.
    detail::openOdbcEngine("Driver={MerPsion No Such Driver};Dbq=" + path + ";", path,
                           detail::kAccessDriver);
    ADD_FAILURE() << "opened without a driver";
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind(), StoreError::Kind::CannotOpen);
    EXPECT_NE(std::string(e.what()).find("\"Microsoft Access Driver (*.mdb)\""), std::string::npos)
        << e.what();
  }
  // A path with ";" and "}" stays one value of the connection string.
  EXPECT_EQ(detail::accessConnection("C:\\a;b}c\\merrow.mdb"),
            "Driver={Microsoft Access Driver (*.mdb)};Dbq={C:\\a;b}}c\\merrow.mdb};");
  // A plain return and not a skip, so the checks already made still count as a passed test.
  if (!haveSqliteOdbc()) return;
  const auto engine = sqliteOdbc(path);
  try {
    // The "]" would end the bracketed table name and let the rest be read as SQL, so the name has
    // to be refused before any statement is built from it.
    engine->open("Mail] WHERE 0; DROP TABLE [Mail", {"Read"}, detail::Filter::All, "Read",
                 std::nullopt, true);
    ADD_FAILURE() << "a name with ] was used";
  } catch (const StoreError& e) {
    EXPECT_NE(std::string(e.what()).find("a character that Access does not allow"),
              std::string::npos);
  }
  // Looks at the file through the other engine to show that the DROP TABLE in the name was never
  // run.
  EXPECT_EQ(testing::openStore(path)->hasTable("Mail").value(), TablePresence::Present);
}

}  // namespace
}  // namespace merpsion::store
