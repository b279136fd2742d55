// SPDX-License-Identifier: GPL-3.0-or-later
// Reconciliation on a large store: 20,000 listed messages over ten tables of
// 20,000 records each, beside the floor of one plain scan of the same tables'
// Message_ID column with the sqlite3 command-line tool.
// GCC 12 at -O2 warns wrongly about short string concatenations here (its bug
// 105329); nothing overlaps.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "palmtop/test_lists.h"
#include "platform/files.h"
#include "reconcile/reconcile.h"

namespace {

constexpr int kTables = 10;
constexpr int kRecordsPerTable = 20000;
constexpr int kListedEvery = 10;  // 20,000 listed messages

class QuietUi final : public merpsion::Ui {
 public:
  void clearProgress() override {}
  void printProgress(const std::vector<std::string>&, bool) override {}
  merpsion::BoxAnswer messageBox(std::string_view text, std::string_view, merpsion::BoxIcon,
                                 merpsion::BoxButtons) override {
    throw std::runtime_error(std::string(text));
  }
  void beep() override {}
  void yield() override {}
  bool selectNewsgroups(merpsion::NewsgroupSelection&) override { return false; }
};

std::string tableName(int t) {
  return t == 0 ? "Mail" : "merrow:group" + std::to_string(t);
}

void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(sqlite3_errmsg(db));
}

// Two stores with the same records and the same returned lists: in one, half
// of the listed messages have a flag the lists change; in the other, none.
struct Fixture {
  std::string dir;
  std::string pristine[2];  // [0]: half of the listed flags change, [1]: none
  std::vector<merpsion::testlists::ListedMessage> listed;
  merpsion::testlists::ReturnedSet lists;
  std::string scanCommand;
  std::string updateSql;  // the changes of pristine[0], written by sqlite3 itself

  Fixture() {
    dir = (std::filesystem::temp_directory_path() /
           ("merpsion-reconcile-bench-" + std::to_string(::getpid())))
              .string();
    std::filesystem::create_directories(dir + "/frompsi");
    pristine[0] = dir + "/half-changed.mdb";
    pristine[1] = dir + "/none-changed.mdb";
    build(pristine[0], true);
    build(pristine[1], false);
    lists = merpsion::testlists::returnedSetOf(listed);
  }
  ~Fixture() { std::filesystem::remove_all(dir); }

  void build(const std::string& path, bool withChanges) {
    const bool makeLists = listed.empty();
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    check(sqlite3_open(path.c_str(), &db), db);
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    std::mt19937 random(42);
    const std::string body(300, 'b');
    std::string scanSql;
    std::string toRead[2];  // rowids whose Read becomes 0 and 1
    for (int t = 0; t < kTables; ++t) {
      toRead[0].clear();
      toRead[1].clear();
      const std::string q = "\"" + tableName(t) + "\"";
      check(sqlite3_exec(db,
                         ("CREATE TABLE " + q +
                          " (\"ID\" INTEGER PRIMARY KEY, \"Read\" INTEGER DEFAULT 0, \"Org_grp\" "
                          "TEXT, \"Subject\" TEXT, \"Message_ID\" TEXT, \"Date\" TEXT, \"From\" "
                          "TEXT, \"Fren_name\" TEXT, \"Mes1\" TEXT, \"Mes2\" TEXT, \"Mes3\" TEXT, "
                          "\"Mes4\" TEXT, \"Mes5\" TEXT, \"Mes6\" TEXT)")
                             .c_str(),
                         nullptr, nullptr, nullptr),
            db);
      sqlite3_stmt* insert = nullptr;
      check(sqlite3_prepare_v2(db,
                               ("INSERT INTO " + q +
                                " (\"Read\", \"Org_grp\", \"Subject\", \"Message_ID\", \"Date\", "
                                "\"From\", \"Fren_name\", \"Mes1\", \"Mes2\", \"Mes3\", \"Mes4\", "
                                "\"Mes5\", \"Mes6\") VALUES (?, ?, ?, ?, 'Wed, 21 Oct 1998 "
                                "14:05:33 +0100', 'ann@merrow.example', 'Ann', ?, '-', '-', '-', "
                                "'-', '-')")
                                   .c_str(),
                               -1, &insert, nullptr),
            db);
      for (int r = 0; r < kRecordsPerTable; ++r) {
        const std::string id =
            "<" + std::to_string(t) + "." + std::to_string(r) + ".1998@news.merrow.example>";
        const std::string subject = "Subject of thread " + std::to_string(r % 500);
        bool read = random() % 2 != 0;
        if (r % kListedEvery == 0) {
          const bool unreadMark = random() % 2 != 0;
          const bool coin = random() % 2 != 0;  // drawn in both stores alike
          const bool change = withChanges && coin;
          read = unreadMark == change;  // the listed value is !unreadMark
          if (change)
            toRead[unreadMark ? 0 : 1] +=
                (toRead[unreadMark ? 0 : 1].empty() ? "" : ",") + std::to_string(r + 1);
          if (makeLists)
            listed.push_back(
                {t == 0 ? "Mail" : "merrow.group" + std::to_string(t), unreadMark ? '*' : ' ', id});
        }
        sqlite3_bind_int(insert, 1, read ? -1 : 0);
        sqlite3_bind_text(insert, 2, tableName(t).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, subject.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, body.c_str(), -1, SQLITE_STATIC);
        check(sqlite3_step(insert), db);
        sqlite3_reset(insert);
      }
      sqlite3_finalize(insert);
      scanSql += "SELECT \"Message_ID\" FROM " + q + ";";
      if (withChanges)
        for (int v = 0; v < 2; ++v)
          if (!toRead[v].empty())
            updateSql += "UPDATE " + q + " SET \"Read\" = " + std::to_string(v) +
                         " WHERE rowid IN (" + toRead[v] + ");\n";
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
    scanCommand = "sqlite3 '" + path + "' '" + scanSql + "' > /dev/null";
  }
};

Fixture& fixture() {
  static Fixture f;  // built once per benchmark process, never changed after
  return f;
}

void BM_Reconcile(benchmark::State& s) {
  Fixture& f = fixture();
  merpsion::AppState state;
  state.workDir = f.dir;
  state.incomingDir = f.dir + "/frompsi";
  state.storePath = f.dir + "/merrow.mdb";
  QuietUi ui;
  for (auto _ : s) {
    s.PauseTiming();
    std::filesystem::copy_file(f.pristine[s.range(0)], state.storePath,
                               std::filesystem::copy_options::overwrite_existing);
    if (!merpsion::platform::writeFile(state.incomingDir + "/grouplst.lst", f.lists.groupIndex))
      std::abort();
    if (!merpsion::platform::writeFile(state.incomingDir + "/groups.lst", f.lists.subjectIndex))
      std::abort();
    if (!merpsion::platform::writeFile(state.incomingDir + "/subjects.lst", f.lists.messageIndex))
      std::abort();
    ::sync();  // the copy's writes are not charged to the reconciliation
    s.ResumeTiming();
    if (merpsion::applyReturnedLists(state, ui).outcome != merpsion::Outcome::Done)
      s.SkipWithError("reconciliation failed");
  }
  s.counters["listed"] = static_cast<double>(kTables * kRecordsPerTable / kListedEvery);
  s.counters["records"] = static_cast<double>(kTables * kRecordsPerTable);
}
// Argument 0: half of the listed flags change; 1: the store already agrees.
BENCHMARK(BM_Reconcile)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

void BM_SqliteScanFloor(benchmark::State& s) {
  Fixture& f = fixture();
  for (auto _ : s)
    if (std::system(f.scanCommand.c_str()) != 0) s.SkipWithError("sqlite3 failed");
}
BENCHMARK(BM_SqliteScanFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same flag changes as BM_Reconcile/0, written by sqlite3 itself in one
// transaction from a list of rowids: the floor of saving them.
void BM_SqliteUpdateFloor(benchmark::State& s) {
  Fixture& f = fixture();
  const std::string store = f.dir + "/update.mdb";
  const std::string script = f.dir + "/update.sql";
  if (!merpsion::platform::writeFile(script, "BEGIN;\n" + f.updateSql + "COMMIT;\n")) std::abort();
  const std::string command = "sqlite3 '" + store + "' < '" + script + "'";
  for (auto _ : s) {
    s.PauseTiming();
    std::filesystem::copy_file(f.pristine[0], store,
                               std::filesystem::copy_options::overwrite_existing);
    ::sync();
    s.ResumeTiming();
    if (std::system(command.c_str()) != 0) s.SkipWithError("sqlite3 failed");
  }
}
BENCHMARK(BM_SqliteUpdateFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
