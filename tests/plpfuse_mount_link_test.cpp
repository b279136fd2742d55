// SPDX-License-Identifier: GPL-3.0-or-later
// Whole rounds of merpsion-cli with the mounted-palmtop link ("Palmtop
// mounted at DIR") on the real plpfuse mounted on the palmtop double, for a
// Series 3 and a Series 5: a sync round, a cut transfer and its retry, a
// silent palmtop ended by the time limit, replies named in another case and
// with a space, a full drive, the palmtop not connected and unplugged.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "storemaker/store_maker.h"
#include "support/plpfuse_mount.h"
#include "support/store_query.h"
#include "support/temp_dir.h"
#include "support/test_process.h"

namespace merpsion {
namespace {

using testing::contains;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::builtProgram;
using testing::fileNames;
using testing::readBytes;
using testing::runProcess;

const std::string kNotConnected =
    "The Psion is not connected (is it switched on and the cable in?)";

storemaker::StoreContents demo() {
  storemaker::DemoOptions options;
  options.seed = 11;
  options.groups = 3;
  options.messages = 120;
  return storemaker::demoStore(options);
}

// A program directory on a demo store whose link is the plpfuse mount of the
// double, with a time limit of 3 seconds for each palmtop operation.
struct MountLinkRound {
  explicit MountLinkRound(int series, std::uint64_t capacity = 16u << 20)
      : palmtop(series, capacity) {
    if (!palmtop.mount.mounted()) return;
    storemaker::writeStore(store, demo());
    fs::create_directories(prog);
    const auto r = cli({"setup", "--merrowdir", store, "--link", "mount", "--mount",
                        palmtop.mount.dir(), "--model", series == 3 ? "3a" : "5", "--drive", "1"});
    // 2 is a usage error: this merpsion-cli has no mounted link.
    linkBuilt = r.status != 2;
    if (!linkBuilt) return;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    testing::writeBytes(prog + "/merpsion.ini",
                        readBytes(prog + "/merpsion.ini") + "linktimeout=3\r\n");
  }
  testing::ProcessResult cli(const std::vector<std::string>& args) const {
    return runProcess(builtProgram("merpsion-cli"), args, prog);
  }
  testing::ProcessResult palmsim(const std::vector<std::string>& args) const {
    return runProcess(builtProgram("merpsion-palmsim"), args, prog);
  }
  std::string palm() const { return palmtop.served(palmtop.mainDrive()) + "/merpsion"; }
  std::string outgoing() const { return prog + "/topsion"; }
  std::string log() const { return readBytes(prog + "/merpsion.log"); }
  // The palmtop holds exactly the outgoing set, and nothing part-written.
  void expectPalmtopHoldsTheSet() const {
    auto onPalm = testing::fileContents(palm());
    std::erase_if(onPalm, [](const auto& f) { return f.first.substr(0, 3) == "rep"; });
    EXPECT_EQ(onPalm, testing::fileContents(outgoing()));
  }

  testing::PlpfusePalmtop palmtop;
  std::string store = palmtop.dir.file("merrow");
  std::string prog = palmtop.dir.file("prog");
  bool linkBuilt = false;
};

class PlpfuseMountLink : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    const std::string missing = testing::plptoolsMissing();
    if (!missing.empty()) GTEST_SKIP() << "Skipped, " << missing;
  }
  int series() const { return GetParam(); }
};

#define START_ROUND(w)                                                             \
  ASSERT_TRUE((w).palmtop.mount.mounted()) << (w).palmtop.mount.error();           \
  if (!(w).linkBuilt) GTEST_SKIP() << "Skipped, merpsion-cli has no mounted link"; \
  ASSERT_EQ((w).cli({"get-messages", "--all-groups"}).status, 0)

INSTANTIATE_TEST_SUITE_P(Series, PlpfuseMountLink, ::testing::Values(3, 5),
                         [](const auto& param) { return "Series" + std::to_string(param.param); });

TEST_P(PlpfuseMountLink, ASyncRoundSendsFetchesAndReconciles) {
  MountLinkRound w(series());
  START_ROUND(w);
  // The palmtop holds no \merpsion yet: the link makes it.
  fs::remove_all(w.palm());
  auto r = w.cli({"send", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  w.expectPalmtopHoldsTheSet();
  ASSERT_EQ(w.palmsim({"mark", w.palm(), "--every", "2"}).status, 0);
  ASSERT_EQ(w.palmsim({"reply", w.palm(), "--count", "3", "--seed", "5"}).status, 0);
  r = w.cli({"sync", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "== sync complete ==")) << r.out;
  EXPECT_EQ(testing::queryCount(w.store + "/merrow.mdb", "SELECT count(*) FROM \"Outgoing\""), 3);
  for (const auto& name : fileNames(w.palm())) EXPECT_NE(name.substr(0, 3), "rep") << name;
  w.expectPalmtopHoldsTheSet();
}

// The cable pulled in the middle of a send: a problem, and once plugged in
// again the retry completes and leaves nothing part-written.
TEST_P(PlpfuseMountLink, ACablePulledInTheMiddleOfASendThenARetry) {
  MountLinkRound w(series());
  START_ROUND(w);
  w.palmtop.palm.control("unplug-after 5000\n");
  auto r = w.cli({"send", "--yes"});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out + r.err, kNotConnected)) << r.out << r.err;
  EXPECT_TRUE(contains(w.log(), kNotConnected)) << w.log();
  w.palmtop.palm.control("normal\n");
  r = w.cli({"send", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  w.expectPalmtopHoldsTheSet();
}

// A glitch that drops the link for one request: plpfuse connects again by
// itself, so the send may complete; a send that says so has the whole set on
// the palmtop, and a second send leaves it whole.
TEST_P(PlpfuseMountLink, AGlitchInTheLinkNeverLeavesADamagedSetCalledComplete) {
  MountLinkRound w(series());
  START_ROUND(w);
  w.palmtop.palm.control("cut-after 5000\n");
  auto r = w.cli({"send", "--yes"});
  if (r.status == 0) w.expectPalmtopHoldsTheSet();
  r = w.cli({"send", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  w.expectPalmtopHoldsTheSet();
}

TEST_P(PlpfuseMountLink, ASilentPalmtopIsEndedByTheTimeLimit) {
  MountLinkRound w(series());
  START_ROUND(w);
  w.palmtop.palm.control("silent\n");
  auto started = testing::startProcess(builtProgram("merpsion-cli"), {"send", "--yes"}, w.prog);
  // The message comes once the 3 seconds have passed.
  const auto end = std::chrono::steady_clock::now() + 30s;
  bool said = false;
  while (!said && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(200ms);
    said = contains(readBytes(started.outPath) + readBytes(started.errPath), "did not answer");
  }
  w.palmtop.palm.control("normal\n");
  const auto r = testing::finishProcess(started);
  EXPECT_TRUE(said) << r.out << r.err;
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(w.log(), "did not answer")) << w.log();
}

// After the time limit's message the program ends by itself, leaving the
// mount worker held by the request the silent palmtop has not answered (it
// ends when the link drops); the worker keeps no lock of the program
// directory, so the next run is not refused.
TEST_P(PlpfuseMountLink, ASilentPalmtopLetsTheProgramEnd) {
  MountLinkRound w(series());
  START_ROUND(w);
  w.palmtop.palm.control("silent\n");
  auto ends = [&](const char* which) {
    auto started = testing::startProcess(builtProgram("merpsion-cli"), {"send", "--yes"}, w.prog);
    bool ended = false;
    int status = 0;
    for (int i = 0; i < 200 && !ended; ++i) {
      std::this_thread::sleep_for(100ms);
      ended = waitpid(started.pid, &status, WNOHANG) == started.pid;
    }
    if (!ended) w.palmtop.palm.control("normal\n");
    const auto r = testing::finishProcess(started);
    EXPECT_TRUE(ended) << which << " merpsion-cli send did not end 20 s after a 3 s time limit\n"
                       << r.out << r.err;
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 4)
        << which << " run: " << status << "\n"
        << r.out << r.err;
    EXPECT_TRUE(contains(r.out + r.err, "did not answer")) << which << " run:\n" << r.out << r.err;
  };
  ends("the first");
  // The first run's worker is still held by the mount.
  ends("the second");
  w.palmtop.palm.control("normal\n");
}

TEST_P(PlpfuseMountLink, RepliesNamedInAnotherCaseAndWithASpace) {
  MountLinkRound w(series());
  START_ROUND(w);
  ASSERT_EQ(w.palmsim({"reply", w.palm(), "--count", "2", "--seed", "3"}).status, 0);
  const auto replies = fileNames(w.palm());
  ASSERT_EQ(replies.size(), 2u);
  fs::rename(w.palm() + "/" + replies[0], w.palm() + "/REP0001.REP");
  fs::rename(w.palm() + "/" + replies[1], w.palm() + "/rep 0002.rep");
  auto r = w.cli({"fetch-replies", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fileNames(w.palm()).empty());
  r = w.cli({"load-replies"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(testing::queryCount(w.store + "/merrow.mdb", "SELECT count(*) FROM \"Outgoing\""), 2);
}

TEST_P(PlpfuseMountLink, AFullDriveIsSaidBeforeAnythingChanges) {
  MountLinkRound w(series(), 3000);
  START_ROUND(w);
  testing::writeBytes(w.palm() + "/msg00001.msg", "the set the palmtop holds");
  const auto before = testing::fileContents(w.palm());
  const auto r = w.cli({"send", "--yes"});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out + r.err, "does not fit on the Psion's drive") ||
              contains(r.out + r.err, "is full"))
      << r.out << r.err;
  EXPECT_EQ(testing::fileContents(w.palm()), before);
}

TEST_P(PlpfuseMountLink, ThePalmtopNotConnectedAndUnplugged) {
  MountLinkRound w(series());
  START_ROUND(w);
  ASSERT_EQ(w.cli({"send", "--yes"}).status, 0);
  const auto before = testing::fileContents(w.palm());
  w.palmtop.palm.control("disconnected\n");
  auto r = w.cli({"send", "--yes"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(r.out + r.err, kNotConnected)) << r.out << r.err;
  EXPECT_TRUE(contains(w.log(), kNotConnected)) << w.log();
  w.palmtop.palm.control("normal\n");
  // The double going away is the cable pulled.
  w.palmtop.palm.stop();
  r = w.cli({"fetch-replies", "--yes"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(r.out + r.err, kNotConnected)) << r.out << r.err;
  EXPECT_EQ(testing::fileContents(w.palm()), before);
  w.palmtop.palm.start();
  EXPECT_EQ(w.cli({"fetch-replies", "--yes"}).status, 0);
}

}  // namespace
}  // namespace merpsion
