// SPDX-License-Identifier: GPL-3.0-or-later
// The outgoing set is whole or absent: merpsion-cli get-messages killed at
// any moment leaves under topsion the old whole set or the new whole set,
// never a part, and a send after it never reports a part as completed; a
// send of an empty or part set is refused and leaves the palmtop as it was.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "app/outgoing_set.h"
#include "storemaker/store_maker.h"
#include "support/cycle_workspace.h"
#include "support/temp_dir.h"
#include "support/test_process.h"
#include "support/test_rounds.h"

namespace merpsion {
namespace {

using testing::contains;
using testing::fileNames;
using testing::readBytes;

const std::string kSendDone = "RCOM transfer: File transfer from PC to Psion completed";
const std::string kRefused = "RCOM transfer: The TOPSION directory holds no whole set";

using Files = std::map<std::string, std::string>;

Files filesOf(const std::string& dir) {
  Files files;
  for (const auto& name : fileNames(dir)) files[name] = readBytes(dir + "/" + name);
  return files;
}

storemaker::StoreContents store() {
  storemaker::DemoOptions options;
  options.seed = 7;
  options.groups = 8;
  options.messages = 24000;
  options.unreadShare = 0.6;
  return storemaker::demoStore(options);
}

struct SetCycle : ::testing::Test {
  testing::CycleWorkspace w{store()};
  Files oldSet, newSet;
  void SetUp() override {
    ASSERT_EQ(w.cli({"get-messages", "--all-groups"}).status, 0);
    newSet = filesOf(w.outgoing);
    const auto r = w.cli({"get-messages"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    oldSet = filesOf(w.outgoing);
    ASSERT_NE(oldSet, newSet);
    ASSERT_GT(newSet.size(), 5u);
  }
  // A send: completed only with the palmtop equal to the outgoing set.
  void sendAndCheck(const Files& expected) {
    const auto r = w.cli({"send", "--yes"});
    EXPECT_TRUE(contains(r.out, kSendDone)) << r.out << r.err;
    EXPECT_EQ(filesOf(w.palm), expected);
  }
};

TEST_F(SetCycle, KilledAtAnyMomentTheOutgoingSetIsTheOldOrTheNewWhole) {
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(w.cli({"get-messages", "--all-groups"}).status, 0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  ASSERT_EQ(w.cli({"get-messages"}).status, 0);

  std::mt19937 random(20261222);
  std::uniform_int_distribution<long long> at(0, whole.count() * 11 / 10);
  int oldSeen = 0, newSeen = 0;
  const int rounds = testing::testRounds(30, 5);
  for (int round = 0; round < rounds; ++round) {
    testing::StartedProcess child = testing::startProcess(testing::builtProgram("merpsion-cli"),
                                                          {"get-messages", "--all-groups"}, w.prog);
    ASSERT_GT(child.pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(at(random)));
    testing::killProcess(child);
    testing::finishProcess(child);

    const Files now = filesOf(w.outgoing);
    ASSERT_TRUE(now == oldSet || now == newSet)
        << "round " << round << ": topsion holds " << now.size() << " files, a part of a set";
    if (now == oldSet) {
      ++oldSeen;
    } else {
      ++newSeen;
    }
    if (round % 5 == 0 || round == rounds - 1) sendAndCheck(now);
    if (now == newSet) {
      ASSERT_EQ(w.cli({"get-messages"}).status, 0);  // the old set again
    }
  }
  EXPECT_GT(oldSeen, 0);
  // A later run settles what the killed ones left beside topsion.
  ASSERT_EQ(w.cli({"get-messages", "--all-groups"}).status, 0);
  EXPECT_EQ(filesOf(w.outgoing), newSet);
  EXPECT_FALSE(std::filesystem::exists(partSetDirectory(w.outgoing)));
  std::cout << "killed runs left the old set " << oldSeen << " times, the new set " << newSeen
            << " times\n";
}

TEST_F(SetCycle, ASendOfAnEmptyOrPartSetIsRefusedAndThePalmtopKept) {
  MERPSION_POSIX_ONLY(merpsion::testing::kFullDiskIsPosixOnly);
  sendAndCheck(oldSet);
  // A full disk: the run fails and leaves the last whole set as it was.
  const auto full = testing::runProcess(testing::builtProgram("merpsion-cli"),
                                        {"get-messages", "--all-groups"}, w.prog, 40000);
  EXPECT_EQ(full.status, 1) << full.out;
  EXPECT_FALSE(contains(full.out, "Processing complete"));
  EXPECT_EQ(filesOf(w.outgoing), oldSet);
  EXPECT_FALSE(std::filesystem::exists(partSetDirectory(w.outgoing)));
  // An empty topsion: refused.
  for (const auto& name : fileNames(w.outgoing)) std::filesystem::remove(w.outgoing + "/" + name);
  auto r = w.cli({"send", "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, kRefused)) << r.err;
  EXPECT_FALSE(contains(r.out, "completed"));
  EXPECT_EQ(filesOf(w.palm), oldSet);

  // A set missing a list (put there by hand): refused too.
  ASSERT_EQ(w.cli({"get-messages"}).status, 0);
  std::filesystem::remove(w.outgoing + "/subjects.lst");
  r = w.cli({"send", "--yes"});
  EXPECT_TRUE(contains(r.err, kRefused)) << r.err;
  EXPECT_EQ(filesOf(w.palm), oldSet);
}

}  // namespace
}  // namespace merpsion
