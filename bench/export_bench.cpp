// SPDX-License-Identifier: GPL-3.0-or-later
// The export as a user's run would do it, beside the floor of the work it
// cannot avoid.
//
// For each store size the store maker writes a store (100 groups plus Mail,
// long-message files included); then, alternating, round by round:
//   the export:  merpsion-cli get-messages --all-groups, a child process,
//                timed from start to exit, with its peak memory (ru_maxrss);
//   its floor:   the sqlite3 tool selecting only the exported fields (Org_grp,
//                Subject, Message_ID, Date, From, Fren_name, Mes1-Mes6) of the
//                unread records (Read 0 or NULL) of every message table, plus
//                a copy of the long-message files those records name, plus a
//                copy of as many bytes as the export wrote (its set, read and
//                written to one file).
// Each figure is the best round, with the spread of all rounds beside it. The
// output's bytes and checksum are checked to be the same in every round, so a
// faster export can show that it writes the same set.
//
//   export_bench [--sizes N:UNREAD,...] [--rounds R] [--groups G] [--seed S]
//                [--dir DIR] [--keep]
//
// The default sizes are 100000:0.2, 200000:0.2, 400000:0.6 and 1000000:0.6:
// at 20% unread no group reaches the palmtop's limit of 999 messages, at 60%
// most groups (all at 1M) are cut there. With --dir the stores are kept in DIR
// and made again only when their options change.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"

namespace {

using namespace merpsion::bench;

constexpr std::string_view kLongMarker = "This message was too long for the database";

struct Size {
  long messages = 0;
  double unread = 0;
};

struct Options {
  std::vector<Size> sizes = {{100000, 0.2}, {200000, 0.2}, {400000, 0.6}, {1000000, 0.6}};
  int rounds = 5;
  int groups = 100;
  unsigned seed = 1;
  std::string dir;
  bool keep = false;
};

// What the floor reads and copies, found once before the rounds.
struct FloorWork {
  std::string sql;                  // the selects, one per message table
  std::vector<fs::path> longFiles;  // named by unread records and present
  std::uint64_t longBytes = 0;
  long tables = 0;
  long unread = 0;
};

class Store {
 public:
  explicit Store(const fs::path& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path.string());
  }
  ~Store() { sqlite3_close(db_); }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Calls row(statement) for every row of sql.
  template <typename Row>
  void each(const std::string& sql, Row row) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("store: ") + sqlite3_errmsg(db_));
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) row(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("store: ") + sqlite3_errmsg(db_));
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string text(sqlite3_stmt* st, int column) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, column))) : "";
}

std::string quoted(const std::string& name) {
  std::string q = "\"";
  for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

FloorWork findFloorWork(const fs::path& storeDir) {
  Store store(storeDir / "merrow.mdb");
  std::vector<std::string> tables;
  store.each(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN ('INI Info', "
      "'Outgoing') AND name NOT LIKE 'sqlite_%' ORDER BY rowid",
      [&](sqlite3_stmt* st) { tables.push_back(text(st, 0)); });
  FloorWork work;
  work.tables = static_cast<long>(tables.size());
  const std::string fields =
      "\"Org_grp\", \"Subject\", \"Message_ID\", \"Date\", \"From\", \"Fren_name\", \"Mes1\", "
      "\"Mes2\", \"Mes3\", \"Mes4\", \"Mes5\", \"Mes6\"";
  const std::string unread = " WHERE \"Read\" = 0 OR \"Read\" IS NULL";
  for (const auto& t : tables) {
    work.sql += "SELECT " + fields + " FROM " + quoted(t) + unread + ";\n";
    store.each("SELECT \"Mes1\", \"Mes2\" FROM " + quoted(t) + unread, [&](sqlite3_stmt* st) {
      ++work.unread;
      if (text(st, 0).compare(0, kLongMarker.size(), kLongMarker) != 0) return;
      std::string rel = text(st, 1);
      std::replace(rel.begin(), rel.end(), '\\', '/');
      const fs::path file = storeDir.string() + rel;
      std::error_code ec;
      if (!fs::is_regular_file(file, ec)) return;
      work.longFiles.push_back(file);
      work.longBytes += fs::file_size(file);
    });
  }
  return work;
}

// Makes the store unless the workspace already holds one made with the same options.
fs::path makeStore(const Workspace& ws, const Options& o, const Size& size) {
  const std::vector<std::string> args = {
      "--seed",   std::to_string(o.seed),   "--messages", std::to_string(size.messages),
      "--groups", std::to_string(o.groups), "--unread",   format("%g", size.unread)};
  std::string made;
  for (const auto& a : args) made += a + " ";
  const fs::path dir =
      ws.root() / format("store-%ld-%d-%g-%u", size.messages, o.groups, size.unread, o.seed);
  const fs::path stamp = dir / "made-with";
  if (ws.given() && fs::exists(stamp) && readText(stamp) == made) return dir;
  fs::remove_all(dir);
  std::vector<std::string> argv = {program("merpsion-storemaker").string(), dir.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const Run r = runChecked(argv, ws.root());
  std::fprintf(stderr, "store of %ld messages made in %.1f s\n", size.messages, r.seconds);
  writeText(stamp, made);
  return dir;
}

// The unread messages the export left out at the limits, from its progress lines
// ("2075 messages of Mail were not transferred: ...").
struct LeftOut {
  long messages = 0;
  long tables = 0;
};

LeftOut leftOut(const std::string& progress) {
  LeftOut l;
  std::size_t pos = 0;
  while (pos < progress.size()) {
    std::size_t end = progress.find('\n', pos);
    if (end == std::string::npos) end = progress.size();
    const std::string line = progress.substr(pos, end - pos);
    pos = end + 1;
    if (line.find(" not transferred") == std::string::npos) continue;
    l.messages += std::atol(line.c_str());
    ++l.tables;
  }
  return l;
}

struct Figures {
  Size size;
  FloorWork work;
  Samples exportTime, floorTime, sqliteTime, longTime, outTime, ratio;
  Samples exportCpu, floorCpu;  // user + system time, less moved by a busy machine
  long peakKb = 0, floorPeakKb = 0;
  std::uint64_t outBytes = 0;
  std::string checksum;
  LeftOut dropped;
};

Figures measure(const Workspace& ws, const Options& o, const Size& size) {
  Figures f;
  f.size = size;
  const fs::path store = makeStore(ws, o, size);
  const fs::path prog = ws.root() / format("program-%ld-%g", size.messages, size.unread);
  const fs::path scratch = ws.root() / "floor";
  const fs::path progress = ws.root() / "export-progress.txt";
  const std::string cli = program("merpsion-cli").string();
  fs::remove_all(prog);
  fs::create_directories(prog);
  runChecked({cli, "setup", "--merrowdir", store.string()}, prog);
  f.work = findFloorWork(store);

  for (int round = 0; round < o.rounds; ++round) {
    flushDisks();
    const Run e =
        runChecked({cli, "get-messages", "--all-groups"}, prog, {{}, progress.string(), {}});
    const std::string said = readText(progress);
    if (said.find("Processing complete") == std::string::npos)
      throw std::runtime_error("the export did not say \"Processing complete\"; see " +
                               progress.string());
    const fs::path topsion = prog / "topsion";
    const std::uint64_t bytes = directoryBytes(topsion);
    const std::string sum = directoryChecksum(topsion);
    if (round == 0) {
      f.outBytes = bytes;
      f.checksum = sum;
      f.dropped = leftOut(said);
    } else if (bytes != f.outBytes || sum != f.checksum) {
      throw std::runtime_error("the export wrote a different set in round " +
                               std::to_string(round + 1));
    }
    f.exportTime.add(e.seconds);
    f.peakKb = std::max(f.peakKb, e.peakKb);

    emptyDirectory(scratch);
    fs::create_directories(scratch / "long");
    flushDisks();
    const Run s = runChecked({"sqlite3", (store / "merrow.mdb").string(), f.work.sql}, prog);
    f.floorPeakKb = std::max(f.floorPeakKb, s.peakKb);
    const double cpuBefore = ownCpuSeconds();
    auto start = std::chrono::steady_clock::now();
    std::uint64_t longCopied = 0;
    for (std::size_t i = 0; i < f.work.longFiles.size(); ++i)
      longCopied += copyFile(f.work.longFiles[i], scratch / "long" / std::to_string(i));
    const double longSeconds = secondsSince(start);
    start = std::chrono::steady_clock::now();
    const std::uint64_t outCopied = concatenateDirectory(topsion, scratch / "set");
    const double outSeconds = secondsSince(start);
    const double copyCpu = ownCpuSeconds() - cpuBefore;
    if (longCopied != f.work.longBytes || outCopied != f.outBytes)
      throw std::runtime_error("the floor copied other bytes than it should");

    const double floor = s.seconds + longSeconds + outSeconds;
    f.sqliteTime.add(s.seconds);
    f.longTime.add(longSeconds);
    f.outTime.add(outSeconds);
    f.floorTime.add(floor);
    f.ratio.add(e.seconds / floor);
    f.exportCpu.add(e.cpuSeconds);
    f.floorCpu.add(s.cpuSeconds + copyCpu);
    std::fprintf(stderr, "  %ld messages, round %d: export %.2f s, floor %.2f s\n", size.messages,
                 round + 1, e.seconds, floor);
  }
  fs::remove_all(scratch);
  if (!o.keep) fs::remove_all(prog);
  return f;
}

double mb(long kb) {
  return static_cast<double>(kb) / 1024.0;
}

void print(const std::vector<Figures>& all, const Options& o) {
  std::printf(
      "\nexport: merpsion-cli get-messages --all-groups on store maker stores of %d groups plus "
      "Mail (seed %u),\nbest of %d rounds alternating with the floor; spread of the rounds in "
      "brackets.\nfloor: sqlite3 selecting Org_grp, Subject, Message_ID, Date, From, Fren_name, "
      "Mes1-Mes6 of the unread\nrecords (Read 0 or NULL) of every message table + copy of the "
      "long-message files they name\n+ copy of the export's output bytes.\n\n",
      o.groups, o.seed, o.rounds);
  std::printf("%9s %6s %8s %10s %7s %19s %8s %21s %7s %7s %7s %16s\n", "messages", "unread",
              "unread", "left out", "out KB", "export", "peak", "floor", "sqlite3", "long",
              "output", "ratio");
  std::printf("%9s %6s %8s %10s %7s %19s %8s %21s %7s %7s %7s %16s\n", "", "share", "records",
              "(groups)", "", "", "", "", "", "files", "copy", "");
  for (const auto& f : all) {
    std::printf(
        "%9ld %5.0f%% %8ld %4ld (%3ld) %7.0f %19s %5.1f MB %21s %7.3f %7.3f %7.3f %4.1fx (%s)\n",
        f.size.messages, f.size.unread * 100, f.work.unread, f.dropped.messages, f.dropped.tables,
        static_cast<double>(f.outBytes) / 1024.0, f.exportTime.secondsText().c_str(), mb(f.peakKb),
        f.floorTime.secondsText().c_str(), f.sqliteTime.best(), f.longTime.best(), f.outTime.best(),
        f.exportTime.best() / f.floorTime.best(), f.ratio.rangeText(1).c_str());
  }
  std::printf("\n");
  for (const auto& a : all)
    for (const auto& b : all)
      if (b.size.messages == 2 * a.size.messages && b.size.unread == a.size.unread)
        std::printf(
            "linearity: %ld vs %ld messages at %.0f%% unread: export %.2fx the time (best "
            "rounds), floor %.2fx\n",
            b.size.messages, a.size.messages, a.size.unread * 100,
            b.exportTime.best() / a.exportTime.best(), b.floorTime.best() / a.floorTime.best());
  for (const auto& f : all)
    std::printf(
        "memory: %7ld messages: export peak %5.1f MB, sqlite3 floor peak %4.1f MB; %ld of %ld "
        "unread left out at the limits\n",
        f.size.messages, mb(f.peakKb), mb(f.floorPeakKb), f.dropped.messages, f.work.unread);
  for (const auto& f : all)
    std::printf(
        "cpu:    %7ld messages: export %.2f s, floor %.2f s (user + system, best rounds): "
        "%.1fx\n",
        f.size.messages, f.exportCpu.best(), f.floorCpu.best(),
        f.exportCpu.best() / f.floorCpu.best());
  for (const auto& f : all)
    std::printf(
        "output: %7ld messages: %llu bytes in %s, checksum %s; %zu long-message files "
        "(%llu bytes) in the floor\n",
        f.size.messages, static_cast<unsigned long long>(f.outBytes), "topsion", f.checksum.c_str(),
        f.work.longFiles.size(), static_cast<unsigned long long>(f.work.longBytes));
}

int usage(const std::string& why) {
  std::fprintf(stderr,
               "export_bench: %s\nusage: export_bench [--sizes N:UNREAD,...] [--rounds R] "
               "[--groups G] [--seed S] [--dir DIR] [--keep]\n",
               why.c_str());
  return 2;
}

bool parseSizes(const std::string& list, std::vector<Size>& sizes) {
  sizes.clear();
  std::size_t pos = 0;
  while (pos <= list.size()) {
    std::size_t end = list.find(',', pos);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(pos, end - pos);
    pos = end + 1;
    char* rest = nullptr;
    Size s;
    s.messages = std::strtol(item.c_str(), &rest, 10);
    if (s.messages <= 0) return false;
    s.unread = 0.2;
    if (*rest == ':') {
      char* after = nullptr;
      s.unread = std::strtod(rest + 1, &after);
      if (*after != '\0' || !(s.unread >= 0 && s.unread <= 1)) return false;
    } else if (*rest != '\0') {
      return false;
    }
    sizes.push_back(s);
  }
  return !sizes.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool more = i + 1 < argc;
    if (arg == "--keep") {
      o.keep = true;
    } else if (arg == "--sizes" && more) {
      if (!parseSizes(argv[++i], o.sizes)) return usage("bad --sizes");
    } else if (arg == "--rounds" && more) {
      o.rounds = std::atoi(argv[++i]);
      if (o.rounds < 1) return usage("bad --rounds");
    } else if (arg == "--groups" && more) {
      o.groups = std::atoi(argv[++i]);
      if (o.groups < 1) return usage("bad --groups");
    } else if (arg == "--seed" && more) {
      o.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--dir" && more) {
      o.dir = argv[++i];
    } else {
      return usage("unknown argument " + arg);
    }
  }
  try {
    Workspace ws(o.dir, "merpsion-export-bench", o.keep);
    std::vector<Figures> all;
    for (const auto& size : o.sizes) all.push_back(measure(ws, o, size));
    print(all, o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "export_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
