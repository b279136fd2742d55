// SPDX-License-Identifier: GPL-3.0-or-later
// merpsion-cli load-replies run as a process: the whole command, and the
// faults a real run meets (killed half-way, a full disk, a locked store).
// After each, every reply is exactly once in Outgoing or in the incoming
// directory.
#include <sqlite3.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "replies/header_syntax_check.h"
#include "store/store.h"
#include "storemaker/store_maker.h"
#include "support/store_steps.h"
#include "support/temp_dir.h"
#include "support/test_process.h"
#include "support/test_rounds.h"

namespace merpsion {
namespace {

using namespace std::chrono_literals;
using testing::fileNames;
using testing::readBytes;
using testing::runProcess;

const std::string cli = testing::builtProgram("merpsion-cli");

std::string reply(int n, std::size_t bodySize = 0) {
  const std::string to = n % 3 == 0 ? "Newsgroups: merrow.answers" : "To: bob@example.com";
  return to + "\r\nSubject: reply " + std::to_string(n) + "\r\n\r\nBody of " + std::to_string(n) +
         "\n" + std::string(bodySize, 'b') + "\r\n";
}

std::string replyName(int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "rep%04d.rep", n);
  return buf;
}

// A program directory set up for merpsion-cli, its store in merrow/.
class Workspace {
 public:
  Workspace() {
    const auto r = runProcess(cli, {"setup", "--merrowdir", dir.file("merrow")}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    storemaker::StoreContents contents;
    contents.iniInfo = storemaker::iniRecords("Ann Demo", "ann@merrow.example", "1042", "KEEP=TRUE",
                                              {"merrow.announce"});
    storemaker::writeStore(dir.file("merrow"), contents);
  }
  std::string store() const { return dir.file("merrow/merrow.mdb"); }
  std::string incoming() const { return dir.file("frompsi"); }

  void putReplies(int count, std::size_t bodySize = 0) {
    for (int n = 1; n <= count; ++n)
      testing::writeBytes(incoming() + "/" + replyName(n), reply(n, bodySize));
  }

  void exec(const std::string& sql) const {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  // Subject and Date of every Outgoing record.
  std::vector<std::pair<std::string, std::string>> records() const {
    std::vector<std::pair<std::string, std::string>> out;
    store::RecordCursor c;
    c.setDatabasePath(store());
    c.setRecordSource("Outgoing");
    for (testing::orThrow(c.open()); !c.atEnd(); testing::orThrow(c.moveNext()))
      out.emplace_back(testing::orThrow(c.text("Subject")), testing::orThrow(c.text("Date")));
    return out;
  }

  // Every reply 1..count is exactly once a record or a reply file, never
  // both, never neither. A file under its "being loaded" name
  // (NAME.TIMESTAMP.loading, NAME.TIMESTAMP-SERIAL.loading) stands for its reply only while no
  // record carries that Message-ID timestamp: the next run deletes it otherwise.
  void expectEachReplyOnce(int count) const {
    const auto stored = records();
    std::map<std::string, int> seen;
    for (const auto& [subject, date] : stored) ++seen[subject];
    for (const auto& name : fileNames(incoming())) {
      if (!name.starts_with("rep")) continue;
      const std::string bytes = readBytes(incoming() + "/" + name);
      const auto from = bytes.find("Subject: ");
      ASSERT_NE(from, std::string::npos) << name;
      const std::string subject = bytes.substr(from, bytes.find('\r', from) - from) + "\r\n";
      if (name.ends_with(".loading")) {
        // NAME.STAMP.loading or NAME.STAMP-SERIAL.loading: the stamp's 14
        // digits of the load's second.
        const std::string key = name.substr(0, name.size() - std::string(".loading").size());
        const std::string stamp = key.substr(key.rfind('.') + 1, 14);
        bool committed = false;
        for (const auto& [s, date] : stored)
          committed = committed || (s == subject && date.starts_with("Message-ID: <" + stamp));
        if (committed) continue;
      }
      ++seen[subject];
    }
    for (int n = 1; n <= count; ++n)
      EXPECT_EQ(seen["Subject: reply " + std::to_string(n) + "\r\n"], 1) << "reply " << n << dump();
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(count));
  }

  std::string dump() const {
    std::string out = "\nrecords:\n";
    for (const auto& [s, d] : records()) out += s + d;
    out += "files:\n";
    for (const auto& name : fileNames(incoming())) out += name + "\n";
    return out;
  }

  testing::TempDir dir;
};

#ifdef _WIN32
// A started merpsion-cli load-replies: on Windows what test_process started.
using Child = testing::StartedProcess;

// Starts merpsion-cli load-replies in dir without waiting. Windows gives no
// file-size limit (the full-disk case runs on POSIX alone), and what the
// program printed is collected by waitFor, not written to out.
Child startLoad(const Workspace& w, const std::string&, std::uint64_t = 0) {
  return testing::startProcess(cli, {"load-replies"}, w.dir.path());
}

void killChild(const Child& child) {
  testing::killProcess(child);
}

int waitFor(Child child) {
  return testing::finishProcess(child).status;
}
#else
using Child = pid_t;

// Starts merpsion-cli load-replies in dir without waiting; its output goes
// to out. With fileLimit the child cannot write a file past that size, as on
// a full disk.
pid_t startLoad(const Workspace& w, const std::string& out, rlim_t fileLimit = RLIM_INFINITY) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(w.dir.path().c_str()) != 0) _exit(127);
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    if (fileLimit != RLIM_INFINITY) {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
      const rlimit limit{fileLimit, fileLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execl(cli.c_str(), cli.c_str(), "load-replies", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void killChild(pid_t child) {
  kill(child, SIGKILL);
}
#endif

TEST(RepliesCycle, LoadRepliesStoresEveryReplyWithValidDistinctHeaders) {
  Workspace w;
  w.putReplies(5);
  testing::writeBytes(w.incoming() + "/subjects.lst", "not a reply");
  const auto r = runProcess(cli, {"load-replies"}, w.dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\nLoading messages into database...\n\nLoad complete\n5 replies loaded\n");
  EXPECT_EQ(fileNames(w.incoming()), (std::vector<std::string>{"subjects.lst"}));
  const auto stored = w.records();
  ASSERT_EQ(stored.size(), 5u);
  std::set<std::string> ids;
  for (const auto& [subject, date] : stored) {
    const auto cut = date.find("\r\n");
    ASSERT_NE(cut, std::string::npos);
    EXPECT_TRUE(testing::isMessageIdLine(date.substr(0, cut))) << date;
    EXPECT_TRUE(date.substr(0, cut).ends_with("@merrow.example>")) << date;
    EXPECT_TRUE(date.ends_with("\r\n") &&
                testing::isDateLine(date.substr(cut + 2, date.size() - cut - 4)))
        << date;
    EXPECT_EQ(date.find("\r\n", cut + 2), date.size() - 2) << date;
    ids.insert(date.substr(0, cut));
  }
  EXPECT_EQ(ids.size(), 5u);
  w.expectEachReplyOnce(5);

  // Nothing left: a second run adds nothing.
  EXPECT_EQ(runProcess(cli, {"load-replies"}, w.dir.path()).status, 0);
  EXPECT_EQ(w.records().size(), 5u);
  EXPECT_EQ(runProcess(cli, {"load-replies", "--extra"}, w.dir.path()).status, 2);
}

TEST(RepliesCycle, AReplyLeftUnloadedIsNamedAndAProblem) {
  Workspace w;
  w.putReplies(3);
  testing::writeBytes(w.incoming() + "/" + replyName(4), "To: a@b\r\n");
  const auto r = runProcess(cli, {"load-replies"}, w.dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("rep0004.rep is not loaded: it has fewer than three lines.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "3 replies loaded, 1 left in frompsi (rep0004.rep)\n") << r.err;
  EXPECT_EQ(w.records().size(), 3u);
}

TEST(RepliesCycle, AStoreThatCannotBeOpenedIsReported) {
  Workspace w;
  w.putReplies(1);
  std::filesystem::remove(w.store());
  const auto r = runProcess(cli, {"load-replies"}, w.dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Load replies: The message store " +
                       platform::joinPath(w.dir.file("merrow"), "merrow.mdb")),
            std::string::npos)
      << r.err;
  EXPECT_EQ(fileNames(w.incoming()), (std::vector<std::string>{replyName(1)}));
}

// Killed while the third record is being saved (a slow trigger holds the
// insert open), then run again.
TEST(RepliesCycle, KilledWhileARecordIsSavedThenRunAgain) {
  Workspace w;
  w.putReplies(5);
  w.exec("CREATE TABLE \"Slow\" (x)");
  w.exec(
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 600) "
      "INSERT INTO \"Slow\" SELECT x FROM c");
  w.exec(
      "CREATE TRIGGER slow AFTER INSERT ON \"Outgoing\" WHEN (SELECT count(*) FROM "
      "\"Outgoing\") = 3 BEGIN SELECT count(*) FROM \"Slow\" a, \"Slow\" b, \"Slow\" c; END");
  const Child child = startLoad(w, w.dir.file("out.txt"));
  // The replies of a batch are renamed before their records are saved.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  bool marked = false;
  while (!marked && std::chrono::steady_clock::now() < deadline) {
    for (const auto& name : fileNames(w.incoming()))
      marked = marked || name.starts_with(replyName(3) + ".");
    if (!marked) std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(marked);
  std::this_thread::sleep_for(100ms);
  killChild(child);
  EXPECT_EQ(waitFor(child), testing::kKilledStatus);
  // The batch is saved together: none of it is in the store yet.
  EXPECT_EQ(w.records().size(), 0u);
  w.expectEachReplyOnce(5);

  w.exec("DROP TRIGGER slow");
  const auto r = runProcess(cli, {"load-replies"}, w.dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fileNames(w.incoming()).empty());
  w.expectEachReplyOnce(5);
}

// The moments after its start at which a long run is killed: under wine,
// where a program takes much longer to start, fewer and later ones, spread
// over its start, its loading and its commit as well.
std::vector<int> killDelaysMs() {
  if (testing::underWine()) return {100, 115, 125, 132, 139, 146, 155, 170};
  return {1, 3, 6, 10, 15, 20, 30, 45, 60, 90};
}

// Killed at many moments of a long run (whatever the moment, nothing is lost
// or doubled), then run to the end.
TEST(RepliesCycle, KilledAtAnyMomentLosesAndDoublesNothing) {
  Workspace w;
  const int count = 60;
  w.putReplies(count, 2000);
  for (int delayMs : killDelaysMs()) {
    const Child child = startLoad(w, w.dir.file("out.txt"));
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    killChild(child);
    waitFor(child);
    w.expectEachReplyOnce(count);
  }
  const auto r = runProcess(cli, {"load-replies"}, w.dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fileNames(w.incoming()).empty());
  w.expectEachReplyOnce(count);
  // Runs that follow each other within a second still give distinct IDs.
  std::set<std::string> ids;
  for (const auto& [subject, date] : w.records()) ids.insert(date.substr(0, date.find("\r\n")));
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(count));
}

TEST(RepliesCycle, AFullDiskStopsTheRunAndLosesNothing) {
  MERPSION_POSIX_ONLY(testing::kFullDiskIsPosixOnly);
  Workspace w;
  w.putReplies(6, 64 * 1024);
  const auto limit = *platform::fileSize(w.store()) + 150 * 1024;
  const std::string out = w.dir.file("out.txt");
  EXPECT_EQ(waitFor(startLoad(w, out, limit)), 1);
  const std::string printed = readBytes(out);
  EXPECT_NE(printed.find("Load replies: The reply file "), std::string::npos) << printed;
  // A refused record or a refused commit: the batch is saved whole or not at all.
  EXPECT_NE(printed.find("could not save"), std::string::npos) << printed;
  EXPECT_LT(w.records().size(), 6u);
  w.expectEachReplyOnce(6);
  for (const auto& name : fileNames(w.incoming())) EXPECT_TRUE(name.ends_with(".rep")) << name;

  EXPECT_EQ(runProcess(cli, {"load-replies"}, w.dir.path()).status, 0);
  EXPECT_TRUE(fileNames(w.incoming()).empty());
  w.expectEachReplyOnce(6);
}

// The offline reader holds the store's write lock for the whole run: the
// loader waits a few seconds, says so, and changes nothing.
TEST(RepliesCycle, AStoreLockedByTheOfflineReaderChangesNothing) {
  Workspace w;
  w.putReplies(2);
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(w.store().c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto r = runProcess(cli, {"load-replies"}, w.dir.path());
  sqlite3_exec(reader, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is locked by another program"), std::string::npos) << r.err;
  EXPECT_TRUE(w.records().empty());
  EXPECT_EQ(fileNames(w.incoming()), (std::vector<std::string>{replyName(1), replyName(2)}));
}

}  // namespace
}  // namespace merpsion
