// SPDX-License-Identifier: GPL-3.0-or-later
// Faults a user meets, as processes. During merpsion-cli reconcile: the
// program killed while it saves the flags, and a store that the offline
// reader holds locked; either way every flag keeps its value or all of them
// get the palmtop's, and a later run completes them. During fetch-replies and
// load-replies: a link program that cuts a reply or fails its deletion, a
// reply whose name no command can carry, and kill -9 at any moment; however
// they fall, every reply ends in Outgoing exactly once, whole.
#include <sqlite3.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "palmtop/test_lists.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "replies/reply_file.h"
#include "storemaker/store_maker.h"
#include "support/cycle_workspace.h"
#include "support/store_query.h"
#include "support/temp_dir.h"
#include "support/test_process.h"
#include "support/test_rounds.h"

namespace merpsion {
namespace {

using testing::contains;
using testing::CycleWorkspace;
using testing::fileNames;
using testing::readBytes;
using testing::writeBytes;

// Number of records of a table whose Read is true. Opening the store rolls
// back what a killed writer left in its journal.
int readCount(const std::string& storePath, const std::string& table) {
  return testing::queryCount(storePath,
                             "SELECT count(*) FROM \"" + table + "\" WHERE \"Read\" <> 0");
}

// A store whose Mail and one group table hold unread messages, and the lists
// the palmtop hands back with every one of them read.
struct UnreadCycle {
  CycleWorkspace w;
  int perTable;

  explicit UnreadCycle(int messagesPerTable)
      : w(store(messagesPerTable)), perTable(messagesPerTable) {
    std::vector<testlists::ListedMessage> messages;
    for (int g = 1; g <= 2; ++g)
      for (int i = 0; i < perTable; ++i)
        messages.push_back({g == 1 ? "Mail" : "merrow.announce", ' ', id(g, i)});
    const testlists::ReturnedSet lists = testlists::returnedSetOf(messages);
    writeBytes(w.palm + "/grouplst.lst", lists.groupIndex);
    writeBytes(w.palm + "/groups.lst", lists.subjectIndex);
    writeBytes(w.palm + "/subjects.lst", lists.messageIndex);
  }
  static std::string id(int group, int i) {
    return "<m" + std::to_string(group) + "." + std::to_string(i) + "@example.com>";
  }
  static storemaker::StoreContents store(int perTable) {
    storemaker::StoreContents contents;
    contents.iniInfo =
        storemaker::iniRecords("Ann Demo", "ann@merrow.example", "1042", "", {"merrow.announce"});
    contents.tables = {{"Mail", {}}, {"merrow:announce", {}}};
    for (int g = 1; g <= 2; ++g)
      for (int i = 0; i < perTable; ++i) {
        storemaker::MessageRecord m;
        m.read = 0;
        m.messageId = id(g, i);
        m.subject = "Subject " + std::to_string(i);
        contents.tables[static_cast<std::size_t>(g - 1)].messages.push_back(m);
      }
    return contents;
  }
  int readFlags() const {
    return readCount(w.storePath, "Mail") + readCount(w.storePath, "merrow:announce");
  }
};

const std::string kDone = "\n   Done.\n";

#ifdef _WIN32
// Waits, at most timeout, until the store's rollback journal holds at least
// bytes, looking every millisecond; false when the child ended first or time
// ran out (why says which).
bool waitForJournal(const std::string& storeDir, std::uint64_t bytes,
                    const testing::StartedProcess& child, std::chrono::milliseconds timeout,
                    std::string& why) {
  const std::string journal = storeDir + "/merrow.mdb-journal";
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (platform::fileSize(journal).value_or(0) >= bytes) return true;
    if (WaitForSingleObject(static_cast<HANDLE>(child.handle), 0) == WAIT_OBJECT_0) {
      why = "merpsion-cli ended before its journal held " + std::to_string(bytes) + " bytes";
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      why = "the journal never held " + std::to_string(bytes) + " bytes in the time allowed";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
#else
// Starts program with args in dir, output to files in dir; returns its id.
pid_t startProcess(const std::string& program, const std::vector<std::string>& args,
                   const std::string& dir) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open("child.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("child.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Waits, at most timeout, until the store's rollback journal holds at least
// bytes, watching the store's directory; false when the child ended first or
// time ran out (why says which).
bool waitForJournal(const std::string& storeDir, off_t bytes, pid_t child,
                    std::chrono::milliseconds timeout, int inotifyFd, std::string& why) {
  const std::string journal = storeDir + "/merrow.mdb-journal";
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    struct stat st {};
    if (stat(journal.c_str(), &st) == 0 && st.st_size >= bytes) return true;
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      why = "merpsion-cli ended (status " + std::to_string(status) + ") before its journal held " +
            std::to_string(bytes) + " bytes";
      return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      why = "the journal never held " + std::to_string(bytes) + " bytes in the time allowed";
      return false;
    }
    // Woken by any change in the store's directory; the bounded slice lets
    // the loop notice a child that ended without writing.
    pollfd p{inotifyFd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100))) > 0) {
      char buf[4096];
      while (read(inotifyFd, buf, sizeof buf) > 0) {
      }
    }
  }
}
#endif

TEST(FaultsCycle, AReconciliationKilledWhileSavingChangesAllFlagsOrNone) {
  constexpr int kPerTable = 40000;
  UnreadCycle c(kPerTable);
  // One transaction's journal keeps the old content of every page it changes,
  // and every page of both tables changes. Killed once the journal holds more
  // than half the store, the run is inside the second table's changes: a run
  // that saved in pieces would leave part of the flags changed here, or never
  // grow such a journal.
  struct stat store {};
  ASSERT_EQ(stat(c.w.storePath.c_str(), &store), 0);
  const off_t journalBytes = store.st_size * 6 / 10;
  ASSERT_EQ(c.readFlags(), 0);

#ifdef _WIN32
  testing::StartedProcess child = testing::startProcess(testing::builtProgram("merpsion-cli"),
                                                        {"reconcile", "--yes"}, c.w.prog);
  ASSERT_TRUE(child.startError.empty()) << child.startError;
  std::string why;
  const bool writing = waitForJournal(c.w.storeDir, static_cast<std::uint64_t>(journalBytes), child,
                                      std::chrono::seconds(30), why);
  testing::killProcess(child);  // one that has ended is not touched
  const auto ended = testing::finishProcess(child);
  if (writing) {
    EXPECT_EQ(ended.status, testing::kKilledStatus)
        << "merpsion-cli finished before it could be killed";
  }
  ASSERT_TRUE(writing) << why << "\n" << ended.out;
  EXPECT_FALSE(contains(ended.out, kDone));
#else
  const int inotifyFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(inotifyFd, 0);
  ASSERT_GE(inotify_add_watch(inotifyFd, c.w.storeDir.c_str(), IN_CREATE | IN_MODIFY), 0);
  const pid_t child =
      startProcess(testing::builtProgram("merpsion-cli"), {"reconcile", "--yes"}, c.w.prog);
  ASSERT_GT(child, 0);
  std::string why;
  const bool writing =
      waitForJournal(c.w.storeDir, journalBytes, child, std::chrono::seconds(30), inotifyFd, why);
  close(inotifyFd);
  if (writing) {
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "merpsion-cli finished before it could be killed";
  } else if (waitpid(child, nullptr, WNOHANG) == 0) {  // still running: time ran out
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  ASSERT_TRUE(writing) << why << "\n" << readBytes(c.w.prog + "/child.out");
  EXPECT_FALSE(contains(readBytes(c.w.prog + "/child.out"), kDone));
#endif

  // All as before or all as the palmtop said, never a part.
  const int afterKill = c.readFlags();
  EXPECT_TRUE(afterKill == 0 || afterKill == 2 * kPerTable) << afterKill;

  // The palmtop still holds its lists: the next run completes the change.
  const auto r = c.w.cli({"reconcile", "--yes"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, kDone)) << r.out;
  EXPECT_EQ(c.readFlags(), 2 * kPerTable);
  EXPECT_TRUE(fileNames(c.w.incoming).empty());
}

TEST(FaultsCycle, AStoreHeldLockedIsWaitedForThenReportedUnchanged) {
  UnreadCycle c(20);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open_v2(c.w.storePath.c_str(), &holder, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto start = std::chrono::steady_clock::now();
  const auto r = c.w.cli({"reconcile", "--yes"});
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);

  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "Reconcile read messages: ")) << r.err;
  EXPECT_TRUE(contains(r.err, platform::joinPath(c.w.storeDir, "merrow.mdb"))) << r.err;
  EXPECT_TRUE(contains(r.err, "is locked by another program")) << r.err;
  EXPECT_FALSE(contains(r.out, kDone)) << r.out;
  // It waited for the lock to go before it gave up.
  EXPECT_GE(waited, std::chrono::seconds(2));
  EXPECT_EQ(c.readFlags(), 0);

  // Once the offline reader lets go, the next run sets them all.
  const auto again = c.w.cli({"reconcile", "--yes"});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(c.readFlags(), 40);
}

// ---------------------------------------------------------------- replies

// To, Subject and Message of every Outgoing record, sorted.
std::vector<std::string> outgoingTexts(const std::string& storePath) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(storePath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT \"To\", \"Subject\", \"Message\" FROM \"Outgoing\"", -1, &st,
                           nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW) {
        std::string text;
        for (int c = 0; c < 3; ++c) {
          const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
          text += std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
          text += '|';
        }
        out.push_back(std::move(text));
      }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  std::sort(out.begin(), out.end());
  return out;
}

// Replies written on the palmtop, and the Outgoing texts they must become.
struct RepliesOnPalmtop {
  CycleWorkspace w{UnreadCycle::store(1)};  // a store an export can read
  std::vector<std::string> expected;

  explicit RepliesOnPalmtop(int count, const std::string& extraName = "") {
    const auto r = w.palmsim({"reply", w.palm, "--count", std::to_string(count), "--seed", "5"});
    EXPECT_EQ(r.status, 0) << r.err;
    if (!extraName.empty())
      writeBytes(w.palm + "/" + extraName, "To: eve@example.com\r\nSubject: odd name\r\n\r\nx\r\n");
    for (const auto& name : fileNames(w.palm)) {
      const auto reply = parseReplyFile(readBytes(w.palm + "/" + name));
      EXPECT_TRUE(reply) << name;
      if (reply) expected.push_back(reply->to + "|" + reply->subject + "|" + reply->message + "|");
    }
    std::sort(expected.begin(), expected.end());
  }
  testing::ProcessResult fetch() const { return w.cli({"fetch-replies", "--yes"}); }
  testing::ProcessResult load() const { return w.cli({"load-replies"}); }
  std::vector<std::string> stored() const { return outgoingTexts(w.storePath); }
};

const std::string kFetchDone = "RCOM transfer: File transfer from Psion to PC completed";
const std::string kTransferProblem =
    "RCOM transfer: There may have been a problem during file transfer";

TEST(FaultsCycle, AReplyCutInTransitMovesNothingAndIsFetchedWholeLater) {
  RepliesOnPalmtop p(3);
  // The link program copies, then one staged reply loses its end.
#ifdef _WIN32
  p.w.replaceRcomWithFake("cut");
#else
  p.w.replaceRcomWithScript(
      "\"$REAL\" \"$1\" \"$2\"; s=$?\n"
      "if grep -q '^copy' \"$2\"; then\n"
      "  f=$(ls -d \"$(dirname \"$2\")\"/repstage/* | head -n 1)\n"
      "  head -c 20 \"$f\" > \"$f.cut\" && mv \"$f.cut\" \"$f\"\n"
      "fi\nexit $s\n");
#endif
  const auto cut = p.fetch();
  EXPECT_EQ(cut.status, 1);
  EXPECT_TRUE(contains(cut.out, kTransferProblem)) << cut.out;
  EXPECT_TRUE(contains(cut.out, "\n0 replies fetched\n")) << cut.out;
  // Its box carries the information icon: the reason is said on standard
  // error.
  EXPECT_EQ(cut.err, "The replies that arrived do not add up to what the Psion lists.\n");
  EXPECT_TRUE(fileNames(p.w.incoming).empty());
  EXPECT_EQ(fileNames(p.w.palm).size(), 3u);
  EXPECT_TRUE(p.stored().empty());

  p.w.installRcom(p.w.rcomdir, "subst = m: REM::M:\r\n");
  const auto fetched = p.fetch();
  EXPECT_EQ(fetched.status, 0) << fetched.out;
  EXPECT_TRUE(contains(fetched.out, "\n3 replies fetched\n")) << fetched.out;
  EXPECT_EQ(p.load().status, 0);
  EXPECT_EQ(p.stored(), p.expected);
  EXPECT_TRUE(fileNames(p.w.palm).empty());
}

TEST(FaultsCycle, AFailedDeletionOnThePalmtopIsAProblemAndNothingIsStoredTwice) {
  RepliesOnPalmtop p(3);
  // Copies and lists as it should; its run of del lines fails.
#ifdef _WIN32
  p.w.replaceRcomWithFake("faildel");
#else
  p.w.replaceRcomWithScript(
      "if grep -q '^del' \"$2\"; then exit 1; fi\nexec \"$REAL\" \"$1\" \"$2\"\n");
#endif
  const auto r = p.fetch();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "RCOM ended with exit status 1.\n")) << r.err;
  EXPECT_TRUE(contains(r.out, kTransferProblem)) << r.out;
  EXPECT_FALSE(contains(r.out, "completed")) << r.out;
  EXPECT_EQ(fileNames(p.w.palm).size(), 3u);
  EXPECT_EQ(p.load().status, 0);
  EXPECT_EQ(p.stored(), p.expected);

  // An export between the runs empties the work directory of its files; the
  // journal, in a directory of its own, stays.
  writeBytes(p.w.work + "/leftover.txt", "x");
  const auto exported = p.w.cli({"get-messages"});
  EXPECT_FALSE(std::filesystem::exists(p.w.work + "/leftover.txt")) << exported.out << exported.err;
  EXPECT_TRUE(std::filesystem::exists(p.w.work + "/journal/fetched.jnl"));

  // The next fetches find the same replies on the palmtop: each is deleted
  // there, none comes in again.
  const auto again = p.fetch();
  EXPECT_EQ(again.status, 1);
  p.w.installRcom(p.w.rcomdir, "subst = m: REM::M:\r\n");
  const auto good = p.fetch();
  EXPECT_EQ(good.status, 0) << good.out;
  EXPECT_TRUE(contains(good.out, "\n0 replies fetched\n")) << good.out;
  EXPECT_TRUE(fileNames(p.w.incoming).empty());
  EXPECT_TRUE(fileNames(p.w.palm).empty());
  EXPECT_EQ(p.load().status, 0);
  EXPECT_EQ(p.stored(), p.expected);
}

TEST(FaultsCycle, KilledBetweenTheMovesAndTheDeletionNothingIsStoredTwice) {
  RepliesOnPalmtop p(4);
  // The program is killed just as its delete run starts: the replies are in
  // frompsi and still on the palmtop.
#ifdef _WIN32
  p.w.replaceRcomWithFake("delkillsparent");
#else
  p.w.replaceRcomWithScript(
      "if grep -q '^del' \"$2\"; then kill -9 $PPID; exit 1; fi\nexec \"$REAL\" \"$1\" \"$2\"\n");
#endif
  const auto killed = p.fetch();
  EXPECT_EQ(killed.status, testing::kKilledStatus) << killed.out;
  EXPECT_EQ(fileNames(p.w.incoming).size(), 4u);
  EXPECT_EQ(fileNames(p.w.palm).size(), 4u);
  EXPECT_EQ(p.load().status, 0);
  p.w.installRcom(p.w.rcomdir, "subst = m: REM::M:\r\n");
  const auto r = p.fetch();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "\n0 replies fetched\n")) << r.out;
  EXPECT_TRUE(fileNames(p.w.palm).empty());
  EXPECT_EQ(p.load().status, 0);
  EXPECT_EQ(p.stored(), p.expected);
}

TEST(FaultsCycle, AReplyNamedSoNoDelLineCanCarryItIsStoredOnce) {
  MERPSION_POSIX_ONLY("a reply file named with a double quote, which no Windows file name holds");
  const std::string odd = "rep\"q.rep";
  RepliesOnPalmtop p(2, odd);
  const auto r = p.fetch();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "The reply " + odd + " stays on the palmtop")) << r.err;
  EXPECT_TRUE(contains(r.err, "Delete it there by hand")) << r.err;
  EXPECT_TRUE(contains(r.out, "\n3 replies fetched\n")) << r.out;
  EXPECT_EQ(fileNames(p.w.palm), std::vector<std::string>{odd});
  EXPECT_EQ(p.load().status, 0);
  EXPECT_EQ(p.fetch().status, 0);
  EXPECT_EQ(p.load().status, 0);
  EXPECT_EQ(p.stored(), p.expected);
  // Deleted by hand: the journal lets it go.
  std::filesystem::remove(p.w.palm + "/" + odd);
  EXPECT_EQ(p.fetch().status, 0);
  EXPECT_EQ(readBytes(p.w.work + "/journal/fetched.jnl"), "MerPsion fetched replies 1\r\n");
}

#ifndef _WIN32
// Starts merpsion-cli in dir as the leader of its own process group, so that
// killing the group ends the link program it started too.
pid_t startGroup(const std::vector<std::string>& args, const std::string& dir) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    const std::string program = testing::builtProgram("merpsion-cli");
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  setpgid(pid, pid);
  return pid;
}
#endif

// The moments after its start at which a fetch is killed: under wine, where
// a program takes much longer to start, fewer and later ones, spread over the
// copy, the check, the moves and the deletion as well.
std::vector<int> fetchKillDelaysMs() {
  if (testing::underWine()) return {200, 320, 440, 580, 720};
  return {0, 1, 2, 3, 5, 7, 9, 12, 15, 18, 22, 26, 30, 35, 40, 50};
}

TEST(FaultsCycle, FetchKilledAtAnyMomentThenLoadedStoresEveryReplyOnce) {
  RepliesOnPalmtop p(0);
  const std::string scratch = p.w.dir.file("written");
  // Each round the palmtop gets new replies, and the fetch is killed (with
  // its link program) at a later moment: during the copy, the check, the
  // moves or the deletion. A load follows each kill.
  int round = 0;
  for (int delayMs : fetchKillDelaysMs()) {
    ++round;
    std::filesystem::create_directories(scratch);
    ASSERT_EQ(
        p.w.palmsim({"reply", scratch, "--count", "60", "--seed", std::to_string(round)}).status,
        0);
    for (const auto& name : fileNames(scratch)) {
      const std::string bytes = readBytes(scratch + "/" + name);
      const auto reply = parseReplyFile(bytes);
      ASSERT_TRUE(reply);
      p.expected.push_back(reply->to + "|" + reply->subject + "|" + reply->message + "|");
      writeBytes(p.w.palm + "/rep" + std::to_string(round) + "x" + name.substr(3), bytes);
    }
    std::filesystem::remove_all(scratch);

#ifdef _WIN32
    testing::StartedProcess child = testing::startProcess(testing::builtProgram("merpsion-cli"),
                                                          {"fetch-replies", "--yes"}, p.w.prog);
    ASSERT_TRUE(child.startError.empty()) << child.startError;
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    // The link program it started ends with it.
    testing::killProcess(child);
    (void)testing::finishProcess(child);
#else
    const pid_t child = startGroup({"fetch-replies", "--yes"}, p.w.prog);
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
#endif
    const auto loaded = p.load();
    EXPECT_LE(loaded.status, 1) << loaded.out;
    // Never a reply twice in the store, never one cut.
    std::sort(p.expected.begin(), p.expected.end());
    const auto stored = p.stored();
    EXPECT_EQ(std::adjacent_find(stored.begin(), stored.end()), stored.end()) << delayMs;
    for (const auto& text : stored)
      EXPECT_TRUE(std::binary_search(p.expected.begin(), p.expected.end(), text)) << delayMs;
  }
  // Once runs end on their own, every reply is there exactly once.
  for (int i = 0; i < 2; ++i) {
    const auto fetched = p.fetch();
    EXPECT_EQ(fetched.status, 0) << fetched.out << fetched.err;
    EXPECT_EQ(p.load().status, 0);
  }
  EXPECT_EQ(p.stored(), p.expected);
  EXPECT_TRUE(fileNames(p.w.palm).empty());
  EXPECT_TRUE(fileNames(p.w.incoming).empty());
}

}  // namespace
}  // namespace merpsion
