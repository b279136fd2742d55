// The export on a large store beside its floor. Makes a store of 100,000
// messages in 100 groups plus Mail (20% unread), then runs
//   merpsion-cli get-messages --all-groups
// as a child process and reports its time and peak memory beside the floor:
// the sqlite3 command-line tool reading the same tables plus copying the same
// output bytes. Then the same at double size.
//
//   export_bench [MESSAGES]   (default 100000; the double size runs after it)
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    const std::string e = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error("store: " + e);
  }
}

std::string groupName(int g) {
  return "bench.group" + std::to_string(g);
}
std::string tableName(int g) {
  return "bench:group" + std::to_string(g);
}

std::string messageId(int t, int i) {
  std::string s(1, '<');
  s += std::to_string(t);
  s += '.';
  s += std::to_string(i);
  s += "@bench.example>";
  return s;
}

std::string dateText(int i) {
  std::string s = "Wed, ";
  s += std::to_string(1 + i % 28);
  s += " Oct 1998 14:05:33 +0100";
  return s;
}

// Writes dir/merrow.mdb: Mail and `groups` newsgroup tables, `messages` in all.
void makeStore(const std::string& dir, int messages, int groups) {
  fs::create_directories(dir);
  const std::string path = dir + "/merrow.mdb";
  fs::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot create store");
  exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN");
  exec(db,
       "CREATE TABLE \"INI Info\" (\"ID\" INTEGER PRIMARY KEY, \"Data01\" TEXT, \"Data02\" TEXT,"
       " \"Data03\" TEXT, \"Data04\" TEXT, \"Data05\" TEXT, \"Data06\" TEXT, \"Data07\" TEXT,"
       " \"Data08\" TEXT, \"Data09\" TEXT, \"Data10\" TEXT)");
  std::string subscribed;
  for (int g = 0; g < groups; ++g) subscribed += groupName(g) + "\r\n";
  exec(db,
       "INSERT INTO \"INI Info\" (\"Data01\", \"Data02\", \"Data06\") VALUES ('Bench', "
       "'bench@example.com', '1')");
  sqlite3_stmt* ini = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO \"INI Info\" (\"Data01\", \"Data04\") VALUES ('', ?)", -1,
                     &ini, nullptr);
  sqlite3_bind_text(ini, 1, subscribed.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_step(ini);
  sqlite3_finalize(ini);

  std::mt19937 rng(42);
  const char* words[] = {"palmtop", "message", "reply", "the", "and", "Psion",  "link",
                         "caf\xe9", "store",   "group", "a",   "of",  "thread", "\x93quoted\x94"};
  const auto sentence = [&](int length) {
    std::string s;
    while (static_cast<int>(s.size()) < length) {
      if (!s.empty()) s += ' ';
      s += words[rng() % (sizeof words / sizeof *words)];
    }
    return s;
  };
  const auto body = [&](int lines) {
    std::string s;
    for (int l = 0; l < lines; ++l) {
      if (l) s += "\r\n";
      s += sentence(rng() % 5 == 0 ? 140 : 60);  // some lines need the wrap
    }
    return s;
  };
  const int tables = groups + 1;
  for (int t = 0; t < tables; ++t) {
    const bool mail = t == 0;
    const std::string table = mail ? "Mail" : tableName(t - 1);
    exec(db, "CREATE TABLE \"" + table +
                 "\" (\"ID\" INTEGER PRIMARY KEY, \"Read\" INTEGER DEFAULT 0, \"Org_grp\" TEXT,"
                 " \"Subject\" TEXT, \"Message_ID\" TEXT, \"Date\" TEXT, \"From\" TEXT,"
                 " \"Fren_name\" TEXT, \"Mes1\" TEXT, \"Mes2\" TEXT, \"Mes3\" TEXT, \"Mes4\" TEXT,"
                 " \"Mes5\" TEXT, \"Mes6\" TEXT)");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(
        db,
        ("INSERT INTO \"" + table +
         "\" (\"Read\", \"Org_grp\", \"Subject\", \"Message_ID\", \"Date\", \"From\","
         " \"Fren_name\", \"Mes1\", \"Mes2\", \"Mes3\", \"Mes4\", \"Mes5\", \"Mes6\")"
         " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)")
            .c_str(),
        -1, &st, nullptr);
    const int count = messages / tables + (t < messages % tables ? 1 : 0);
    for (int i = 0; i < count; ++i) {
      const int thread = i / 8;
      const std::string subject = (i % 8 ? (i % 3 ? "Re: " : "RE:") : "") + std::string("Thread ") +
                                  std::to_string(thread) + " about " + words[thread % 13];
      const std::string name = "Sender " + std::to_string(rng() % 40);
      const std::string values[12] = {mail ? "" : groupName(t - 1),
                                      subject,
                                      messageId(t, i),
                                      dateText(i),
                                      name + " <s@example.com>",
                                      name,
                                      body(4 + static_cast<int>(rng() % 12)),
                                      rng() % 2 ? body(3) : "-",
                                      "-",
                                      "-",
                                      "-",
                                      "-"};
      sqlite3_reset(st);
      sqlite3_bind_int(st, 1, rng() % 5 == 0 ? 0 : -1);  // 20% unread
      for (int v = 0; v < 12; ++v)
        sqlite3_bind_text(st, v + 2, values[v].data(), static_cast<int>(values[v].size()),
                          SQLITE_TRANSIENT);
      if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    }
    sqlite3_finalize(st);
  }
  exec(db, "CREATE TABLE \"Outgoing\" (\"ID\" INTEGER PRIMARY KEY, \"To\" TEXT)");
  exec(db, "COMMIT");
  sqlite3_close(db);
}

struct Run {
  double seconds = 0;
  long peakKb = 0;
  int status = -1;
};

// Runs a program in dir with its output sent to /dev/null.
Run runChild(const std::vector<std::string>& argv, const std::string& dir) {
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::freopen("/dev/null", "w", stdout);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peakKb = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// Copies every file of from into to, as a plain copy would.
double copyFiles(const std::string& from, const std::string& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  const auto start = std::chrono::steady_clock::now();
  std::vector<char> buf(1 << 16);
  for (const auto& e : fs::directory_iterator(from)) {
    std::FILE* in = std::fopen(e.path().c_str(), "rb");
    std::FILE* out = std::fopen((fs::path(to) / e.path().filename()).c_str(), "wb");
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), in)) > 0) std::fwrite(buf.data(), 1, n, out);
    std::fclose(in);
    std::fclose(out);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::uint64_t dirBytes(const std::string& dir) {
  std::uint64_t total = 0;
  for (const auto& e : fs::directory_iterator(dir)) total += fs::file_size(e.path());
  return total;
}

void measure(const std::string& cli, int messages, int groups) {
  const fs::path root = fs::temp_directory_path() / ("merpsion-bench-" + std::to_string(getpid()));
  fs::remove_all(root);
  const std::string store = (root / "merrow").string();
  const std::string program = (root / "prog").string();
  const auto made = std::chrono::steady_clock::now();
  makeStore(store, messages, groups);
  std::fprintf(stderr, "store of %d messages made in %.1f s\n", messages,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - made).count());
  fs::create_directories(program);
  if (runChild({cli, "setup", "--merrowdir", store}, program).status != 0)
    throw std::runtime_error("merpsion-cli setup failed");

  std::string select;
  select += "SELECT * FROM \"INI Info\"; SELECT * FROM \"Mail\";";
  for (int g = 0; g < groups; ++g) select += " SELECT * FROM \"" + tableName(g) + "\";";

  Run best{1e9, 0, 0}, floorRead{1e9, 0, 0};
  double floorCopy = 1e9;
  for (int round = 0; round < 3; ++round) {
    const Run e = runChild({cli, "get-messages", "--all-groups"}, program);
    if (e.status != 0) throw std::runtime_error("merpsion-cli get-messages failed");
    std::fprintf(stderr, "  export run %d: %.2f s\n", round + 1, e.seconds);
    if (e.seconds < best.seconds) best = e;
    const Run f = runChild({"sqlite3", store + "/merrow.mdb", select}, program);
    if (f.status != 0) throw std::runtime_error("sqlite3 failed (is the sqlite3 tool installed?)");
    if (f.seconds < floorRead.seconds) floorRead = f;
    floorCopy = std::min(floorCopy, copyFiles(program + "/topsion", (root / "copy").string()));
  }
  const double floor = floorRead.seconds + floorCopy;
  std::printf("%9d  %8.0f  %9.2f s  %7.1f MB  %9.2f s (%.2f + %.2f)  %7.1f MB  %5.2fx\n", messages,
              static_cast<double>(dirBytes(program + "/topsion")) / 1024.0, best.seconds,
              static_cast<double>(best.peakKb) / 1024.0, floor, floorRead.seconds, floorCopy,
              static_cast<double>(floorRead.peakKb) / 1024.0, best.seconds / floor);
  std::fflush(stdout);
  if (!std::getenv("MERPSION_BENCH_KEEP")) fs::remove_all(root);
}

}  // namespace

int main(int argc, char** argv) {
  const int messages = argc > 1 ? std::atoi(argv[1]) : 100000;
  const std::string cli = (fs::absolute(argv[0]).parent_path() / "merpsion-cli").string();
  std::printf("%9s  %8s  %11s  %10s  %27s  %10s  %6s\n", "messages", "out KB", "export", "peak",
              "floor (sqlite3 + copy)", "peak", "ratio");
  try {
    measure(cli, messages, 100);
    measure(cli, messages * 2, 100);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "export_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
