// SPDX-License-Identifier: GPL-3.0-or-later
// Two merpsion-cli processes in one program directory at once: the second
// waits for the first or, when the first holds the directory too long, names
// it and exits 1 having changed nothing; a holder killed with -9 frees it.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "store/store.h"
#include "storemaker/store_maker.h"
#include "support/cycle_workspace.h"
#include "support/store_query.h"
#include "support/store_steps.h"
#include "support/temp_dir.h"
#include "support/test_process.h"

namespace merpsion {
namespace {

using testing::builtProgram;
using testing::contains;
using testing::CycleWorkspace;
using testing::fileNames;
using testing::finishProcess;
using testing::ProcessResult;
using testing::readBytes;
using testing::StartedProcess;
using testing::startProcess;

storemaker::StoreContents demo() {
  storemaker::DemoOptions options;
  options.seed = 11;
  options.groups = 3;
  options.messages = 300;
  return storemaker::demoStore(options);
}

// The outcome of one of two processes that ran at once: it did its work, or
// it found the directory held for too long and said so.
void expectRanOrNamedTheHolder(const ProcessResult& r, const std::string& caption) {
  if (r.status == 0) return;
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "is busy: \"" + caption + "\"")) << r.out;
}

// Runs the same command in two processes started together.
std::pair<ProcessResult, ProcessResult> twoAtOnce(const CycleWorkspace& ws,
                                                  const std::vector<std::string>& args) {
  StartedProcess a = startProcess(builtProgram("merpsion-cli"), args, ws.prog);
  StartedProcess b = startProcess(builtProgram("merpsion-cli"), args, ws.prog);
  ProcessResult ra = finishProcess(a);
  ProcessResult rb = finishProcess(b);
  return {ra, rb};
}

// Every file of a directory with its bytes.
TEST(OneOperationAtATime, TwoExportsAtOnceLeaveOneWholeSet) {
  CycleWorkspace reference(demo());
  ASSERT_EQ(reference.cli({"get-messages", "--all-groups"}).status, 0);
  const auto expected = testing::fileContents(reference.outgoing);
  ASSERT_GT(expected.size(), 4u);

  CycleWorkspace ws(demo());
  for (int round = 0; round < 3; ++round) {
    const auto [a, b] = twoAtOnce(ws, {"get-messages", "--all-groups"});
    expectRanOrNamedTheHolder(a, "Get messages from Halvix database");
    expectRanOrNamedTheHolder(b, "Get messages from Halvix database");
    EXPECT_TRUE(a.status == 0 || b.status == 0);
    EXPECT_EQ(testing::fileContents(ws.outgoing), expected) << "round " << round;
  }
}

TEST(OneOperationAtATime, TwoLoadsAtOnceStoreEachReplyOnce) {
  CycleWorkspace ws;
  std::filesystem::create_directories(ws.incoming);
  const auto made = ws.palmsim({"reply", ws.incoming, "--count", "30", "--seed", "5"});
  ASSERT_EQ(made.status, 0) << made.err;
  const auto [a, b] = twoAtOnce(ws, {"load-replies"});
  expectRanOrNamedTheHolder(a, "Load replies into Halvix database");
  expectRanOrNamedTheHolder(b, "Load replies into Halvix database");
  EXPECT_EQ(testing::queryCount(ws.storePath, "SELECT count(*) FROM \"Outgoing\""), 30);
  EXPECT_EQ(
      testing::queryCount(ws.storePath, "SELECT count(DISTINCT \"Message\") FROM \"Outgoing\""),
      30);
  EXPECT_EQ(testing::queryCount(ws.storePath, "SELECT count(DISTINCT \"Date\") FROM \"Outgoing\""),
            30);
  EXPECT_TRUE(fileNames(ws.incoming).empty());
}

// The number of records still marked unread ("*" in column 13) in the
// palmtop's message index.
int unreadMarks(const std::string& subjectsList) {
  const std::string text = readBytes(subjectsList);
  int n = 0;
  for (std::size_t at = 0; at + 5 <= text.size();) {
    const auto byte = [&](std::size_t i) {
      return static_cast<std::size_t>(static_cast<unsigned char>(text[i]));
    };
    const std::size_t length = (byte(at + 1) << 16) | (byte(at + 2) << 8) | byte(at + 3);
    if (at + 5 + 12 < text.size() && text[at + 5 + 12] == '*') ++n;
    at += 5 + length + 2;
  }
  return n;
}

// Unread records of every message table.
std::uint64_t unreadInStore(const std::string& storePath) {
  const auto dbOwned = testing::openStore(storePath);
  store::Database& db = *dbOwned;
  std::uint64_t n = 0;
  const std::vector<std::string> allTables = db.tables().value();
  for (const auto& table : allTables)
    if (table != store::kIniInfo && table != "Outgoing") n += db.countRecords(table).value().unread;
  return n;
}

TEST(OneOperationAtATime, AHeldDirectoryIsNamedAndAKilledHolderFreesIt) {
  CycleWorkspace ws(demo());
  ASSERT_EQ(ws.cli({"get-messages", "--all-groups"}).status, 0);
  ASSERT_EQ(ws.cli({"send", "--yes"}).status, 0);
  ASSERT_EQ(ws.palmsim({"mark", ws.palm, "--every", "2"}).status, 0);
  const int stillUnread = unreadMarks(ws.palm + "/subjects.lst");
  ASSERT_GT(stillUnread, 0);

  // While rcom/hold exists the link program hangs before it copies anything.
  ws.replaceRcomWithOneThatHangsWhileHeld();
  testing::writeBytes(ws.rcomdir + "/hold", "");
  const std::string storeBefore = readBytes(ws.storePath);
  const auto palmBefore = testing::fileContents(ws.palm);

  StartedProcess holder =
      startProcess(builtProgram("merpsion-cli"), {"reconcile", "--yes"}, ws.prog);
  // Waits until the holder's link program runs.
  for (int i = 0; i < 200 && readBytes(ws.rcomdir + "/hold").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  const std::string rcomPid = readBytes(ws.rcomdir + "/hold");
  ASSERT_FALSE(rcomPid.empty());

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"reconcile", "--yes"}, {"get-messages"}}) {
    const auto second = ws.cli(args);
    EXPECT_EQ(second.status, 1) << second.out << second.err;
    EXPECT_TRUE(contains(second.err,
                         "is busy: \"Reconcile read messages\" (merpsion-cli "
                         "reconcile, process " +
                             std::to_string(holder.pid) + ", since "))
        << second.err;
    EXPECT_TRUE(contains(second.err, "Nothing was done")) << second.err;
  }
  EXPECT_EQ(readBytes(ws.storePath), storeBefore);
  EXPECT_EQ(testing::fileContents(ws.palm), palmBefore);
  EXPECT_TRUE(fileNames(ws.incoming).empty());
  EXPECT_TRUE(fileNames(ws.outgoing).size() > 4);  // the set of the last export, untouched

  testing::killProcess(holder);
  EXPECT_EQ(finishProcess(holder).status, testing::kKilledStatus);
  testing::killProcess(std::stoi(rcomPid));
  std::filesystem::remove(ws.rcomdir + "/hold");

  // Freed: two reconciles at once set the flags exactly as the marks say.
  const auto [a, b] = twoAtOnce(ws, {"reconcile", "--yes"});
  expectRanOrNamedTheHolder(a, "Reconcile read messages");
  expectRanOrNamedTheHolder(b, "Reconcile read messages");
  EXPECT_TRUE(a.status == 0 || b.status == 0) << a.out << b.out;
  EXPECT_EQ(unreadInStore(ws.storePath), static_cast<std::uint64_t>(stillUnread));
  // The lock and the log stay in the program directory; the palmtop never
  // gets them.
  EXPECT_EQ(testing::entryCount(ws.prog, "merpsion.lock"), 1);
  EXPECT_EQ(testing::entryCount(ws.palm, "merpsion.lock"), 0);
  EXPECT_EQ(testing::entryCount(ws.palm, "merpsion.log"), 0);
}

}  // namespace
}  // namespace merpsion
