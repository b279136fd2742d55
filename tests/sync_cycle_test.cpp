// SPDX-License-Identifier: GPL-3.0-or-later
// merpsion-cli sync as a process against the rcom stand-in and the palmtop
// simulator: the whole round in its order, and a round that stops at the
// first step that fails, before the send can touch the palmtop's set.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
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
#include "support/test_rounds.h"

namespace merpsion {
namespace {

using testing::CycleWorkspace;
using testing::fileNames;
using testing::readBytes;

storemaker::StoreContents demo() {
  storemaker::DemoOptions options;
  options.seed = 4;
  options.groups = 4;
  options.messages = 200;
  return storemaker::demoStore(options);
}

// Records of the message index still marked unread ("*" in column 13).
int unreadMarks(const std::string& text) {
  int n = 0;
  for (std::size_t at = 0; at + 5 <= text.size();) {
    const std::size_t length =
        (static_cast<std::size_t>(static_cast<unsigned char>(text[at + 1])) << 16) |
        (static_cast<std::size_t>(static_cast<unsigned char>(text[at + 2])) << 8) |
        static_cast<unsigned char>(text[at + 3]);
    if (at + 5 + 12 < text.size() && text[at + 5 + 12] == '*') ++n;
    at += 5 + length + 2;
  }
  return n;
}

std::uint64_t unreadIn(const std::string& storePath, const std::vector<std::string>& tables) {
  const auto dbOwned = testing::openStore(storePath);
  store::Database& db = *dbOwned;
  std::uint64_t n = 0;
  for (const auto& table : tables) n += db.countRecords(table).value().unread;
  return n;
}

// The palmtop's group names in its newsgroup list, after the count and the
// empty line.
std::vector<std::string> listedGroups(const std::string& newsgrpList) {
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < newsgrpList.size()) {
    const std::size_t end = newsgrpList.find("\r\n", at);
    names.push_back(newsgrpList.substr(at, end - at));
    at = end == std::string::npos ? newsgrpList.size() : end + 2;
  }
  return names;
}

class SyncCycle : public ::testing::Test {
 protected:
  // The first round by hand: two groups exported and sent; then the palmtop
  // reads every second message and writes three replies.
  void SetUp() override {
    const auto got =
        ws.cli({"get-messages", "--group", "merrow.announce", "--group", "merrow.chat"});
    ASSERT_EQ(got.status, 0) << got.out;
    ASSERT_EQ(ws.cli({"send", "--yes"}).status, 0);
    ASSERT_EQ(ws.palmsim({"mark", ws.palm, "--every", "2"}).status, 0);
    ASSERT_EQ(ws.palmsim({"reply", ws.palm, "--count", "3", "--seed", "9"}).status, 0);
  }
  CycleWorkspace ws{demo()};
};

TEST_F(SyncCycle, TheWholeRoundInItsOrder) {
  const int stillUnread = unreadMarks(readBytes(ws.palm + "/subjects.lst"));
  ASSERT_GT(stillUnread, 0);
  const auto r = ws.cli({"sync", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // The steps under their headings, in the only safe order.
  std::size_t at = 0;
  for (const char* heading :
       {"== 1/5 fetch-replies: ", "RCOM transfer: File transfer from Psion to PC completed",
        "== 2/5 load-replies: ", "== 3/5 reconcile: ", "== 4/5 get-messages: ",
        "Processing complete", "== 5/5 send: ",
        "RCOM transfer: File transfer from PC to Psion completed", "== sync complete =="}) {
    const std::size_t found = r.out.find(heading, at);
    ASSERT_NE(found, std::string::npos) << heading << "\n" << r.out;
    at = found;
  }
  // The replies stored once, gone from the palmtop and from frompsi.
  EXPECT_EQ(testing::queryCount(ws.storePath, "SELECT count(*) FROM \"Outgoing\""), 3);
  EXPECT_EQ(
      testing::queryCount(ws.storePath, "SELECT count(DISTINCT \"Message\") FROM \"Outgoing\""), 3);
  EXPECT_TRUE(fileNames(ws.incoming).empty());
  for (const auto& name : fileNames(ws.palm)) EXPECT_NE(name.substr(0, 3), "rep") << name;
  // The marks reconciled exactly: what the palmtop left unread is what the
  // store holds unread in the mail and the two groups.
  EXPECT_EQ(unreadIn(ws.storePath, {"Mail", "merrow:announce", "merrow:chat"}),
            static_cast<std::uint64_t>(stillUnread));
  // The new set, of the last run's groups, is on the palmtop: exactly
  // topsion's files, and only the still unread messages in its index.
  const auto sent = testing::fileContents(ws.outgoing);
  for (const auto& [name, bytes] : sent) EXPECT_EQ(readBytes(ws.palm + "/" + name), bytes) << name;
  EXPECT_EQ(unreadMarks(readBytes(ws.palm + "/subjects.lst")), stillUnread);
  const auto groups = listedGroups(readBytes(ws.palm + "/newsgrp.lst"));
  EXPECT_NE(std::find(groups.begin(), groups.end(), "merrow.announce"), groups.end());
  const std::string groupIndex = readBytes(ws.palm + "/grouplst.lst");
  EXPECT_NE(groupIndex.find("merrow.chat"), std::string::npos);
  EXPECT_EQ(groupIndex.find("merrow.help"), std::string::npos) << groupIndex;

  // The log holds the round: its start, the step headings, the outcome.
  const std::string log = readBytes(ws.prog + "/merpsion.log");
  EXPECT_NE(log.find(" sync: started by merpsion-cli (process "), std::string::npos) << log;
  EXPECT_NE(log.find(" | == 3/5 reconcile: Reconcile read messages =="), std::string::npos);
  EXPECT_NE(log.find(" sync: done\r\n"), std::string::npos);
  // and each step's count line, as the window shows it too.
  at = 0;
  for (const char* counted :
       {" | 3 replies fetched\r\n", " | 3 replies loaded\r\n", " read marks set, ", " messages in ",
        " groups\r\n", " bytes sent, the byte totals agree\r\n"}) {
    const std::size_t found = log.find(counted, at);
    ASSERT_NE(found, std::string::npos) << counted << "\n" << log;
    at = found;
  }
  EXPECT_EQ(r.err, "");
}

TEST_F(SyncCycle, AReconcileOfACutListStopsTheRoundAndKeepsThePalmtopsMarks) {
  // The palmtop's message index cut to half: no mark is applied, and no new
  // set goes over the palmtop's marks.
  const std::string messages = readBytes(ws.palm + "/subjects.lst");
  testing::writeBytes(ws.palm + "/subjects.lst", messages.substr(0, messages.size() / 2));
  const auto palmSet = [&] {
    auto all = testing::fileContents(ws.palm);
    std::erase_if(all, [](const auto& file) { return file.first.substr(0, 3) == "rep"; });
    return all;
  };
  const auto palmBefore = palmSet();
  const auto outgoingBefore = testing::fileContents(ws.outgoing);
  const auto r = ws.cli({"sync", "--yes"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.err.find("Reconcile read messages: The list subjects.lst from the palmtop is "
                       "damaged ("),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("== sync stopped: reconcile ended with a problem"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("== 4/5"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("== 5/5"), std::string::npos) << r.out;
  // The steps before it did their work; nothing after it ran: the palmtop's
  // set and marks and the outgoing set are as they were.
  EXPECT_EQ(testing::queryCount(ws.storePath, "SELECT count(*) FROM \"Outgoing\""), 3);
  EXPECT_EQ(palmSet(), palmBefore);
  EXPECT_EQ(testing::fileContents(ws.outgoing), outgoingBefore);
  EXPECT_NE(readBytes(ws.prog + "/merpsion.log").find(" sync: ended with a problem\r\n"),
            std::string::npos);
}

TEST_F(SyncCycle, APalmtopLeftWithoutListsByACutSendGetsAWholeSetFromTheNextRound) {
  // What a send cut off after its deletions leaves: no lists, no messages.
  for (const auto& name : fileNames(ws.palm))
    if (name.substr(0, 3) != "rep") std::filesystem::remove(ws.palm + "/" + name);
  const auto r = ws.cli({"sync", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("   There is no subjects.lst on the palmtop, so there are no read marks "
                       "to reconcile; the next send puts a whole set there."),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("== sync complete =="), std::string::npos) << r.out;
  EXPECT_EQ(testing::queryCount(ws.storePath, "SELECT count(*) FROM \"Outgoing\""), 3);
  const auto sent = testing::fileContents(ws.outgoing);
  ASSERT_FALSE(sent.empty());
  for (const auto& [name, bytes] : sent) EXPECT_EQ(readBytes(ws.palm + "/" + name), bytes) << name;
}

TEST_F(SyncCycle, ASendCutWhileItCopiedTheMessageIndexIsFinishedByTheNextRound) {
  // The next export, then a send cut off in subjects.lst: the palmtop holds
  // the new set's first lists whole and the start of its message index.
  ASSERT_EQ(ws.cli({"reconcile", "--yes"}).status, 0);
  ASSERT_EQ(ws.cli({"get-messages", "--group", "merrow.announce", "--group", "merrow.chat"}).status,
            0);
  for (const auto& name : fileNames(ws.palm))
    if (name.substr(0, 3) != "rep") std::filesystem::remove(ws.palm + "/" + name);
  for (const char* name : {"grouplst.lst", "groups.lst"})
    testing::writeBytes(ws.palm + "/" + name, readBytes(ws.outgoing + "/" + name));
  const std::string messages = readBytes(ws.outgoing + "/subjects.lst");
  testing::writeBytes(ws.palm + "/subjects.lst", messages.substr(0, messages.size() / 3));
  const auto stored = unreadIn(ws.storePath, {"Mail", "merrow:announce", "merrow:chat"});

  const auto r = ws.cli({"sync", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("   The palmtop holds part of the set that a send did not finish "
                       "(subjects.lst ends early), so there are no read marks to reconcile"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("== sync complete =="), std::string::npos) << r.out;
  EXPECT_EQ(unreadIn(ws.storePath, {"Mail", "merrow:announce", "merrow:chat"}), stored);
  const auto sent = testing::fileContents(ws.outgoing);
  ASSERT_FALSE(sent.empty());
  for (const auto& [name, bytes] : sent) EXPECT_EQ(readBytes(ws.palm + "/" + name), bytes) << name;

  // A cut list whose marks the palmtop changed is not the start of the set:
  // it stops the round with its marks kept.
  std::string changed = readBytes(ws.palm + "/subjects.lst");
  changed.resize(changed.size() / 3);
  const std::size_t mark = changed.find('*');
  ASSERT_NE(mark, std::string::npos);
  changed[mark] = ' ';
  testing::writeBytes(ws.palm + "/subjects.lst", changed);
  EXPECT_EQ(ws.cli({"sync", "--yes"}).status, 1);
  EXPECT_EQ(readBytes(ws.palm + "/subjects.lst"), changed);
}

TEST_F(SyncCycle, ASetExportedBeforeTheMarksCameBackIsNeverSentOverThem) {
  // Sent again after the reconcile (an export that failed next keeps no
  // newer one), the old set would show the messages just read as unread,
  // and the next reconcile would clear their flags.
  ASSERT_EQ(ws.cli({"reconcile", "--yes"}).status, 0);
  const auto stored = unreadIn(ws.storePath, {"Mail", "merrow:announce", "merrow:chat"});
  const auto palmBefore = testing::fileContents(ws.palm);
  const auto refused = ws.cli({"send", "--yes"});
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_NE(refused.err.find("holds no whole set of messages"), std::string::npos) << refused.err;
  EXPECT_EQ(testing::fileContents(ws.palm), palmBefore);
  // A new export carries the store's flags as they are now.
  ASSERT_EQ(ws.cli({"get-messages", "--group", "merrow.announce", "--group", "merrow.chat"}).status,
            0);
  ASSERT_EQ(ws.cli({"send", "--yes"}).status, 0);
  ASSERT_EQ(ws.cli({"reconcile", "--yes"}).status, 0);
  EXPECT_EQ(unreadIn(ws.storePath, {"Mail", "merrow:announce", "merrow:chat"}), stored);
}

TEST_F(SyncCycle, ASendKilledAtAnyMomentIsMadeWholeByTheNextRound) {
  ASSERT_EQ(ws.cli({"sync", "--yes"}).status, 0);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(ws.cli({"send", "--yes"}).status, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  std::mt19937 random(20261231);
  std::uniform_int_distribution<long long> at(0, whole.count() * 11 / 10);
  for (int round = 0; round < testing::testRounds(12, 4); ++round) {
    testing::StartedProcess child =
        testing::startProcess(testing::builtProgram("merpsion-cli"), {"send", "--yes"}, ws.prog);
    ASSERT_GT(child.pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(at(random)));
    testing::killProcess(child);
    testing::finishProcess(child);
    // Whatever the kill left on the palmtop, the next round ends whole, with
    // the palmtop holding exactly the set it sent.
    const auto r = ws.cli({"sync", "--yes"});
    ASSERT_EQ(r.status, 0) << "round " << round << "\n" << r.out << r.err;
    const auto sent = testing::fileContents(ws.outgoing);
    ASSERT_FALSE(sent.empty());
    auto palm = testing::fileContents(ws.palm);
    std::erase_if(palm, [](const auto& file) { return file.first.substr(0, 3) == "rep"; });
    EXPECT_EQ(palm, sent) << "round " << round;
  }
}

TEST_F(SyncCycle, AQuestionWithoutATerminalStopsTheRoundAtOnce) {
  const auto palmBefore = testing::fileContents(ws.palm);
  const auto r = ws.cli({"sync"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("(no terminal to answer on: cancelled; use --yes to answer OK)\n== sync "
                       "stopped: fetch-replies was cancelled"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("sync stopped"), std::string::npos) << r.out;
  EXPECT_EQ(testing::fileContents(ws.palm), palmBefore);
  EXPECT_EQ(testing::queryCount(ws.storePath, "SELECT count(*) FROM \"Outgoing\""), 0);
}

}  // namespace
}  // namespace merpsion
