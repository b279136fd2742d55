// SPDX-License-Identifier: GPL-3.0-or-later
// Fetching and loading replies as a user's run would do it, beside the floor
// of the work they cannot avoid.
//
// The workspace is laid out as scripts/run lays out its demo: a store made by
// the store maker, the rcom stand-in with an rcom.ini that maps the palmtop's
// drive M to a directory, and a program directory set up by merpsion-cli
// setup. Each round, alternating:
//   the fetch:  merpsion-palmsim writes the replies on the palmtop side, then
//               merpsion-cli fetch-replies --yes brings them into frompsi;
//   the load:   merpsion-cli load-replies stores them in Outgoing (on a fresh
//               copy of the store, so every round starts from an empty Outgoing);
//   the floors: the same replies written again into a second palmtop directory,
//               cp of them into a staging directory, mv into a frompsi, rm on
//               the palmtop side; and one sqlite3 transaction inserting the
//               very records the load stored (To, Subject, Message, From, Date,
//               References, Filename, Mail, Keep) into a fresh copy of the store,
//               and that transaction with the rm of the reply files beside it.
// Every round checks that each reply arrived once, was stored once and left
// no file behind. Each round uses its own seed, so no round's replies repeat
// the last's.
//
//   replies_bench [--count N] [--rounds R] [--seed S] [--dir DIR] [--keep]
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using namespace merpsion::bench;

struct Options {
  int count = 3000;
  int rounds = 3;
  unsigned seed = 1;
  std::string dir;
  bool keep = false;
};

struct Layout {
  fs::path store, pristine, rcom, palmtop, program, progress;
  fs::path floorPalmtop, floorStaging, floorIncoming, floorStore, floorSql;
};

Layout layOut(const Workspace& ws) {
  const fs::path& r = ws.root();
  Layout l{r / "merrow",
           r / "pristine.mdb",
           r / "rcom",
           r / "palmtop" / "m" / "merpsion",
           r / "program",
           r / "progress.txt",
           r / "floor" / "palmtop",
           r / "floor" / "staging",
           r / "floor" / "frompsi",
           r / "floor" / "merrow.mdb",
           r / "floor" / "load.sql"};
  for (const auto& d : {l.store, l.rcom, l.palmtop, l.program, l.floorPalmtop}) emptyDirectory(d);
  runChecked({program("merpsion-storemaker").string(), l.store.string(), "--seed", "7"}, r);
  fs::copy_file(l.store / "merrow.mdb", l.pristine, fs::copy_options::overwrite_existing);
  fs::create_symlink(program("rcom"), l.rcom / "rcom");
  writeText(l.rcom / "rcom.ini", "subst = m: REM::M:\r\npsion M = ../palmtop/m\r\n");
  runChecked({program("merpsion-cli").string(), "setup", "--merrowdir", l.store.string() + "/",
              "--rcomdir", l.rcom.string(), "--model", "3a", "--drive", "1"},
             l.program);
  return l;
}

// The names merpsion-palmsim wrote, one a line.
std::vector<std::string> writeReplies(const fs::path& dir, const Options& o, unsigned seed,
                                      const fs::path& listing) {
  runChecked({program("merpsion-palmsim").string(), "reply", dir.string(), "--count",
              std::to_string(o.count), "--seed", std::to_string(seed)},
             dir, {{}, listing.string(), {}});
  std::vector<std::string> names;
  const std::string text = readText(listing);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    if (end > pos) names.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  if (names.size() != static_cast<std::size_t>(o.count))
    throw std::runtime_error("merpsion-palmsim wrote " + std::to_string(names.size()) +
                             " replies, not " + std::to_string(o.count));
  return names;
}

class Database {
 public:
  explicit Database(const fs::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path.string());
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

long outgoingCount(const fs::path& store) {
  Database db(store);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db.handle(), "SELECT count(*) FROM \"Outgoing\"", -1, &st, nullptr) !=
          SQLITE_OK ||
      sqlite3_step(st) != SQLITE_ROW)
    throw std::runtime_error("cannot count the Outgoing records of " + store.string());
  const long n = static_cast<long>(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  return n;
}

std::string literal(sqlite3_stmt* st, int column) {
  if (sqlite3_column_type(st, column) == SQLITE_NULL) return "NULL";
  if (sqlite3_column_type(st, column) == SQLITE_INTEGER)
    return std::to_string(sqlite3_column_int64(st, column));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
  const std::size_t n = static_cast<std::size_t>(sqlite3_column_bytes(st, column));
  std::string q = "'";
  for (std::size_t i = 0; i < n; ++i) q += p[i] == '\'' ? std::string("''") : std::string(1, p[i]);
  return q + "'";
}

// One transaction inserting the Outgoing records the load stored, field for field.
std::string insertScript(const fs::path& store) {
  static const char* const kFields =
      "\"To\", \"Subject\", \"Message\", \"From\", \"Date\", \"References\", \"Filename\", "
      "\"Mail\", \"Keep\"";
  Database db(store);
  sqlite3_stmt* st = nullptr;
  const std::string select = std::string("SELECT ") + kFields + " FROM \"Outgoing\" ORDER BY rowid";
  if (sqlite3_prepare_v2(db.handle(), select.c_str(), -1, &st, nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot read the Outgoing records of " + store.string());
  std::string sql = "BEGIN;\n";
  while (sqlite3_step(st) == SQLITE_ROW) {
    sql += std::string("INSERT INTO \"Outgoing\" (") + kFields + ") VALUES (";
    for (int c = 0; c < 9; ++c) sql += (c ? ", " : "") + literal(st, c);
    sql += ");\n";
  }
  sqlite3_finalize(st);
  return sql + "COMMIT;\n";
}

long countReplies(const fs::path& dir) {
  long n = 0;
  if (!fs::exists(dir)) return 0;  // made by the first operation that needs it
  for (const auto& name : fileNames(dir))
    if (name.starts_with("rep") && (name.ends_with(".rep") || name.ends_with(".loading"))) ++n;
  return n;
}

void expect(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

struct Figures {
  Samples fetch, fetchFloor, cp, mv, rm, load, loadFloor, fetchRatio, loadRatio;
  Samples loadFloorRm, loadRmRatio;  // the transaction and the rm of the reply files
  Samples fetchCpu, fetchFloorCpu, loadCpu, loadFloorCpu;  // user + system time
  std::uint64_t replyBytes = 0;
  std::uint64_t sqlBytes = 0;
};

void round(const Layout& l, const Options& o, int r, Figures& f) {
  const std::string cli = program("merpsion-cli").string();
  const unsigned seed = o.seed + static_cast<unsigned>(r);
  const fs::path incoming = l.program / "frompsi";
  const fs::path listing = l.floorPalmtop.parent_path() / "written.txt";
  const std::string n = std::to_string(o.count);

  // The fetch.
  emptyDirectory(l.palmtop);
  writeReplies(l.palmtop, o, seed, listing);
  const std::uint64_t bytes = directoryBytes(l.palmtop);
  expect(countReplies(incoming) == 0, "frompsi is not empty before the fetch");
  flushDisks();
  const Run fetch =
      runChecked({cli, "fetch-replies", "--yes"}, l.program, {{}, l.progress.string(), {}});
  expect(countReplies(incoming) == o.count && directoryBytes(incoming) == bytes,
         "the fetch did not bring all " + n + " replies into frompsi whole");
  expect(countReplies(l.palmtop) == 0, "the fetch left replies on the palmtop side");

  // The load, on a store whose Outgoing is empty.
  fs::copy_file(l.pristine, l.store / "merrow.mdb", fs::copy_options::overwrite_existing);
  flushDisks();
  const Run load = runChecked({cli, "load-replies"}, l.program, {{}, l.progress.string(), {}});
  expect(outgoingCount(l.store / "merrow.mdb") == o.count,
         "the load did not store exactly " + n + " records");
  expect(countReplies(incoming) == 0, "the load left reply files in frompsi");
  const std::string sql = insertScript(l.store / "merrow.mdb");
  writeText(l.floorSql, sql);

  // The fetch's floor: cp, mv, rm of the same files.
  emptyDirectory(l.floorPalmtop);
  emptyDirectory(l.floorStaging);
  emptyDirectory(l.floorIncoming);
  std::vector<std::string> names = writeReplies(l.floorPalmtop, o, seed, listing);
  expect(directoryBytes(l.floorPalmtop) == bytes, "merpsion-palmsim wrote other replies");
  flushDisks();
  std::vector<std::string> cp = {"cp", "-t", l.floorStaging.string(), "--"};
  std::vector<std::string> mv = {"mv", "-t", l.floorIncoming.string(), "--"};
  std::vector<std::string> rm = {"rm", "--"};
  for (auto* argv : {&cp, &mv, &rm}) argv->insert(argv->end(), names.begin(), names.end());
  const Run c = runChecked(cp, l.floorPalmtop);
  const Run m = runChecked(mv, l.floorStaging);
  const Run d = runChecked(rm, l.floorPalmtop);
  expect(directoryBytes(l.floorIncoming) == bytes && countReplies(l.floorPalmtop) == 0,
         "cp, mv and rm did not move the replies");

  // The load's floor: one sqlite3 transaction on a fresh copy of the store.
  fs::copy_file(l.pristine, l.floorStore, fs::copy_options::overwrite_existing);
  flushDisks();
  const Run s = runChecked({"sqlite3", l.floorStore.string()}, l.floorStore.parent_path(),
                           {l.floorSql.string(), {}, {}});
  expect(outgoingCount(l.floorStore) == o.count, "sqlite3 did not insert " + n + " records");

  const double fetchFloor = c.seconds + m.seconds + d.seconds;
  f.fetch.add(fetch.seconds);
  f.cp.add(c.seconds);
  f.mv.add(m.seconds);
  f.rm.add(d.seconds);
  f.fetchFloor.add(fetchFloor);
  f.fetchRatio.add(fetch.seconds / fetchFloor);
  f.load.add(load.seconds);
  f.loadFloor.add(s.seconds);
  f.loadRatio.add(load.seconds / s.seconds);
  // Storing a reply ends with deleting its file: the rm of the same 3,000
  // files (timed in the fetch's floor) is work the load cannot avoid either.
  f.loadFloorRm.add(s.seconds + d.seconds);
  f.loadRmRatio.add(load.seconds / (s.seconds + d.seconds));
  f.fetchCpu.add(fetch.cpuSeconds);
  f.fetchFloorCpu.add(c.cpuSeconds + m.cpuSeconds + d.cpuSeconds);
  f.loadCpu.add(load.cpuSeconds);
  f.loadFloorCpu.add(s.cpuSeconds);
  f.replyBytes = bytes;
  f.sqlBytes = sql.size();
  std::fprintf(
      stderr,
      "  round %d: fetch %.2f s, cp+mv+rm %.3f s; load %.2f s, sqlite3 transaction %.3f s\n", r + 1,
      fetch.seconds, fetchFloor, load.seconds, s.seconds);
}

int usage(const std::string& why) {
  std::fprintf(stderr,
               "replies_bench: %s\nusage: replies_bench [--count N] [--rounds R] [--seed S] "
               "[--dir DIR] [--keep]\n",
               why.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool more = i + 1 < argc;
    if (arg == "--keep") {
      o.keep = true;
    } else if (arg == "--count" && more) {
      o.count = std::atoi(argv[++i]);
      if (o.count < 1 || o.count > 9999) return usage("--count needs 1 to 9999");
    } else if (arg == "--rounds" && more) {
      o.rounds = std::atoi(argv[++i]);
      if (o.rounds < 1) return usage("bad --rounds");
    } else if (arg == "--seed" && more) {
      o.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--dir" && more) {
      o.dir = argv[++i];
    } else {
      return usage("unknown argument " + arg);
    }
  }
  try {
    Workspace ws(o.dir, "merpsion-replies-bench", o.keep);
    const Layout l = layOut(ws);
    Figures f;
    for (int r = 0; r < o.rounds; ++r) round(l, o, r, f);
    std::printf(
        "\nreplies: %d reply files of merpsion-palmsim (%llu bytes), best of %d rounds "
        "alternating with the floors;\nspread of the rounds in brackets.\n\n",
        o.count, static_cast<unsigned long long>(f.replyBytes), o.rounds);
    std::printf("%-28s %20s   %-44s %20s %16s\n", "operation", "time", "floor", "floor time",
                "ratio");
    std::printf("%-28s %20s   %-44s %20s %5.1fx (%s)\n", "fetch-replies --yes",
                f.fetch.secondsText().c_str(), "cp to staging + mv into frompsi + rm on palmtop",
                f.fetchFloor.secondsText().c_str(), f.fetch.best() / f.fetchFloor.best(),
                f.fetchRatio.rangeText(1).c_str());
    std::printf("%-28s %20s   %-44s %20s %5.1fx (%s)\n", "load-replies",
                f.load.secondsText().c_str(), "one sqlite3 transaction of the same records",
                f.loadFloor.secondsText().c_str(), f.load.best() / f.loadFloor.best(),
                f.loadRatio.rangeText(1).c_str());
    std::printf("%-28s %20s   %-44s %20s %5.1fx (%s)\n", "load-replies",
                f.load.secondsText().c_str(), "the same transaction + rm of the reply files",
                f.loadFloorRm.secondsText().c_str(), f.load.best() / f.loadFloorRm.best(),
                f.loadRmRatio.rangeText(1).c_str());
    std::printf(
        "\nfetch floor parts (best): cp %.3f s, mv %.3f s, rm %.3f s; load floor script: %llu "
        "bytes\n",
        f.cp.best(), f.mv.best(), f.rm.best(), static_cast<unsigned long long>(f.sqlBytes));
    std::printf(
        "cpu (user + system, best rounds): fetch %.2f s, cp+mv+rm %.3f s; load %.2f s, sqlite3 "
        "%.3f s\n",
        f.fetchCpu.best(), f.fetchFloorCpu.best(), f.loadCpu.best(), f.loadFloorCpu.best());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "replies_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
