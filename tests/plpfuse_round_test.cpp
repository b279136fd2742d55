// SPDX-License-Identifier: GPL-3.0-or-later
// Whole rounds of merpsion-cli through the real plpfuse mounted on the palmtop
// double, for a Series 3 and a Series 5: the link program's stand-in works on
// the mount (its rcom.ini names the mount's drive), the palmtop simulator on
// the double's own directory, as the palmtop's reader would.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "storemaker/store_maker.h"
#include "support/plpfuse_mount.h"
#include "support/store_query.h"
#include "support/temp_dir.h"
#include "support/test_process.h"

namespace merpsion {
namespace {

namespace fs = std::filesystem;
using testing::builtProgram;
using testing::contains;
using testing::fileNames;
using testing::readBytes;
using testing::runProcess;
using testing::writeBytes;

const std::string kSendDone = "RCOM transfer: File transfer from PC to Psion completed";
const std::string kFetchDone = "RCOM transfer: File transfer from Psion to PC completed";

storemaker::StoreContents demo() {
  storemaker::DemoOptions options;
  options.seed = 7;
  options.groups = 3;
  options.messages = 120;
  return storemaker::demoStore(options);
}

// A program directory on a demo store, the link program's stand-in pointed at
// the plpfuse mount of the double, set up for the series' palmtop.
struct MountedRound {
  explicit MountedRound(int series, std::uint64_t capacity = 16u << 20)
      : palmtop(series, capacity) {
    if (!palmtop.mount.mounted()) return;
    storemaker::writeStore(store, demo());
    fs::create_directories(prog);
    fs::create_directories(rcomdir);
    fs::copy_file(builtProgram("rcom"), rcomdir + "/rcom");
    const char drive = palmtop.mainDrive();
    const char pcDrive = static_cast<char>(drive - 'A' + 'a');
    writeBytes(rcomdir + "/rcom.ini", std::string("subst = ") + pcDrive + ": REM::" + drive +
                                          ":\r\npsion " + drive + " = " + palmtop.mounted(drive) +
                                          "\r\n");
    const auto r = cli({"setup", "--merrowdir", store, "--rcomdir", rcomdir, "--model",
                        series == 3 ? "3a" : "5", "--drive", "1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
  testing::ProcessResult cli(const std::vector<std::string>& args) const {
    return runProcess(builtProgram("merpsion-cli"), args, prog);
  }
  testing::ProcessResult palmsim(const std::vector<std::string>& args) const {
    return runProcess(builtProgram("merpsion-palmsim"), args, prog);
  }
  // The palmtop's \merpsion as the palmtop itself holds it.
  std::string palm() const { return palmtop.served(palmtop.mainDrive()) + "/merpsion"; }
  std::string outgoing() const { return prog + "/topsion"; }
  // The palmtop holds exactly the outgoing set (and nothing part-written).
  void expectPalmtopHoldsTheSet() const {
    auto onPalm = testing::fileContents(palm());
    std::erase_if(onPalm, [](const auto& f) { return f.first.substr(0, 3) == "rep"; });
    EXPECT_EQ(onPalm, testing::fileContents(outgoing()));
  }

  testing::PlpfusePalmtop palmtop;
  std::string store = palmtop.dir.file("merrow");
  std::string prog = palmtop.dir.file("prog");
  std::string rcomdir = palmtop.dir.file("rcom");
};

class PlpfuseRound : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    const std::string missing = testing::plptoolsMissing();
    if (!missing.empty()) GTEST_SKIP() << "Skipped, " << missing;
  }
  int series() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Series, PlpfuseRound, ::testing::Values(3, 5),
                         [](const auto& param) { return "Series" + std::to_string(param.param); });

// Send, fetch and reconcile: the first round by hand, then one sync.
TEST_P(PlpfuseRound, SendFetchAndReconcileInOneSync) {
  MountedRound w(series());
  ASSERT_TRUE(w.palmtop.mount.mounted()) << w.palmtop.mount.error();
  ASSERT_EQ(w.cli({"get-messages", "--all-groups"}).status, 0);
  auto r = w.cli({"send", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, kSendDone)) << r.out;
  w.expectPalmtopHoldsTheSet();

  ASSERT_EQ(w.palmsim({"mark", w.palm(), "--every", "2"}).status, 0);
  ASSERT_EQ(w.palmsim({"reply", w.palm(), "--count", "3", "--seed", "5"}).status, 0);
  r = w.cli({"sync", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, kFetchDone)) << r.out;
  EXPECT_TRUE(contains(r.out, "== sync complete ==")) << r.out;
  EXPECT_EQ(testing::queryCount(w.store + "/merrow.mdb", "SELECT count(*) FROM \"Outgoing\""), 3);
  for (const auto& name : fileNames(w.palm())) EXPECT_NE(name.substr(0, 3), "rep") << name;
  w.expectPalmtopHoldsTheSet();
}

// A transfer cut after N bytes is a problem; the retry completes and leaves
// nothing part-written.
TEST_P(PlpfuseRound, ASendCutAfterSomeBytesThenARetry) {
  MountedRound w(series());
  ASSERT_TRUE(w.palmtop.mount.mounted()) << w.palmtop.mount.error();
  ASSERT_EQ(w.cli({"get-messages", "--all-groups"}).status, 0);
  w.palmtop.palm.control("cut-after 5000\n");
  auto r = w.cli({"send", "--yes"});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(contains(r.out, kSendDone)) << r.out;
  r = w.cli({"send", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, kSendDone)) << r.out;
  w.expectPalmtopHoldsTheSet();
}

// Replies named in another letter case and with a space arrive, are stored
// once and go from the palmtop.
TEST_P(PlpfuseRound, RepliesNamedInAnotherCaseAndWithASpace) {
  MountedRound w(series());
  ASSERT_TRUE(w.palmtop.mount.mounted()) << w.palmtop.mount.error();
  ASSERT_EQ(w.palmsim({"reply", w.palm(), "--count", "2", "--seed", "3"}).status, 0);
  const auto replies = fileNames(w.palm());
  ASSERT_EQ(replies.size(), 2u);
  fs::rename(w.palm() + "/" + replies[0], w.palm() + "/REP0001.REP");
  fs::rename(w.palm() + "/" + replies[1], w.palm() + "/rep 0002.rep");
  auto r = w.cli({"fetch-replies", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, kFetchDone)) << r.out;
  EXPECT_TRUE(fileNames(w.palm()).empty());
  r = w.cli({"load-replies"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(testing::queryCount(w.store + "/merrow.mdb", "SELECT count(*) FROM \"Outgoing\""), 2);
}

// A drive without room for the set: the send ends with a problem.
TEST_P(PlpfuseRound, AFullDrive) {
  MountedRound w(series(), 3000);
  ASSERT_TRUE(w.palmtop.mount.mounted()) << w.palmtop.mount.error();
  ASSERT_EQ(w.cli({"get-messages", "--all-groups"}).status, 0);
  const auto r = w.cli({"send", "--yes"});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(contains(r.out, kSendDone)) << r.out;
}

// No palmtop on the cable: the send and the fetch end with a problem and the
// palmtop's set and replies stay as they are.
TEST_P(PlpfuseRound, ThePalmtopNotConnected) {
  MountedRound w(series());
  ASSERT_TRUE(w.palmtop.mount.mounted()) << w.palmtop.mount.error();
  ASSERT_EQ(w.cli({"get-messages", "--all-groups"}).status, 0);
  ASSERT_EQ(w.cli({"send", "--yes"}).status, 0);
  ASSERT_EQ(w.palmsim({"reply", w.palm(), "--count", "2", "--seed", "3"}).status, 0);
  const auto before = testing::fileContents(w.palm());
  w.palmtop.palm.control("disconnected\n");
  auto r = w.cli({"send", "--yes"});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(contains(r.out, kSendDone)) << r.out;
  r = w.cli({"fetch-replies", "--yes"});
  EXPECT_NE(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(contains(r.out, kFetchDone)) << r.out;
  EXPECT_EQ(testing::fileContents(w.palm()), before);
  EXPECT_TRUE(fileNames(w.prog + "/frompsi").empty());
  // Plugged in again, the fetch completes.
  w.palmtop.palm.control("normal\n");
  r = w.cli({"fetch-replies", "--yes"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(fileNames(w.prog + "/frompsi").size(), 2u);
}

}  // namespace
}  // namespace merpsion
