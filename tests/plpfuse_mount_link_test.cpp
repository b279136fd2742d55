// SPDX-License-Identifier: GPL-3.0-or-later
// Whole rounds of merpsion-cli on the mounted-palmtop link through the real
// plpfuse mounted on the palmtop double, for a Series 3 and a Series 5:
// MerPsion copies, lists, fetches and deletes on the mount itself; the palmtop
// simulator works on the double's own directory, as the palmtop's reader
// would.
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

namespace fs = std::filesystem;
using testing::builtProgram;
using testing::fileNames;
using testing::readBytes;
using testing::runProcess;
using testing::writeBytes;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

const std::string kSendDone = "Psion link: File transfer from PC to Psion completed";
const std::string kFetchDone = "Psion link: File transfer from Psion to PC completed";
const std::string kNotConnected =
    "The Psion is not connected (is it switched on and the cable in?)";
constexpr int kExitNotConnected = 4;

storemaker::StoreContents demo() {
  storemaker::DemoOptions options;
  options.seed = 8;
  options.groups = 3;
  options.messages = 120;
  return storemaker::demoStore(options);
}

std::vector<std::pair<std::string, std::string>> contents(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> all;
  for (const auto& name : fileNames(dir)) all.emplace_back(name, readBytes(dir + "/" + name));
  return all;
}

// A program directory on a demo store, set up for the series' palmtop on the
// mounted link at the plpfuse mount of the double.
struct MountLinkRound {
  explicit MountLinkRound(int series, std::uint64_t capacity = 16u << 20)
      : palmtop(series, capacity) {
    if (!palmtop.mount.mounted()) return;
    storemaker::writeStore(store, demo());
    fs::create_directories(prog);
    const auto r = cli({"setup", "--merrowdir", store, "--link", "mount", "--mount",
                        palmtop.mount.dir(), "--model", series == 3 ? "3a" : "5", "--drive", "1"});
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
  // The palmtop's set: its files but the replies and the folder of a new set.
  std::vector<std::pair<std::string, std::string>> palmSet() const {
    auto onPalm = contents(palm());
    std::erase_if(onPalm, [](const auto& f) { return f.first.substr(0, 3) == "rep"; });
    return onPalm;
  }
  void setLimit(int seconds) const {
    writeBytes(prog + "/merpsion.ini", readBytes(prog + "/merpsion.ini") +
                                           "linktimeout=" + std::to_string(seconds) + "\r\n");
  }

  testing::PlpfusePalmtop palmtop;
  std::string store = palmtop.dir.file("merrow");
  std::string prog = palmtop.dir.file("prog");
};

class PlpfuseMountLink : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    const std::string missing = testing::plptoolsMissing();
    if (!missing.empty()) GTEST_SKIP() << "Skipped, " << missing;
  }
  int series() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Series, PlpfuseMountLink, ::testing::Values(3, 5),
                         [](const auto& param) { return "Series" + std::to_string(param.param); });

// Send, fetch and reconcile: the first round by hand, then one sync.
TEST_P(PlpfuseMountLink, AWholeSyncRound) {
  MountLinkRound w(series());
  ASSERT_TRUE(w.palmtop.mount.mounted()) << w.palmtop.mount.error();
  fs::remove_all(w.palm());  // the folder is made when missing
  ASSERT_EQ(w.cli({"get-messages", "--all-groups"}).status, 0);
  auto r = w.cli({"send", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, kSendDone)) << r.out;
  EXPECT_TRUE(contains(r.out, "Made the folder \\merpsion")) << r.out;
  EXPECT_EQ(w.palmSet(), contents(w.outgoing()));

  ASSERT_EQ(w.palmsim({"mark", w.palm(), "--every", "2"}).status, 0);
  ASSERT_EQ(w.palmsim({"reply", w.palm(), "--count", "3", "--seed", "5"}).status, 0);
  r = w.cli({"sync", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, kFetchDone)) << r.out;
  EXPECT_TRUE(contains(r.out, "== sync complete ==")) << r.out;
  EXPECT_EQ(testing::queryCount(w.store + "/merrow.mdb", "SELECT count(*) FROM \"Outgoing\""), 3);
  EXPECT_EQ(w.palmSet(), contents(w.outgoing()));
  for (const auto& name : fileNames(w.palm())) EXPECT_NE(name.substr(0, 3), "rep") << name;
}

// A send whose link drops after N bytes never ends in a false success:
// plpfuse may carry the transfer over the drop (then every byte of the new
// set is there), or the send is a problem that leaves the old set whole;
// either way the next send completes with nothing part-written.
TEST_P(PlpfuseMountLink, ASendCutAfterSomeBytesThenARetry) {
  MountLinkRound w(series());
  ASSERT_TRUE(w.palmtop.mount.mounted()) << w.palmtop.mount.error();
  ASSERT_EQ(w.cli({"get-messages", "--group", "merrow.announce"}).status, 0);
  ASSERT_EQ(w.cli({"send", "--yes"}).status, 0);
  const auto oldSet = w.palmSet();
  ASSERT_EQ(w.cli({"get-messages", "--all-groups"}).status, 0);
  w.palmtop.palm.control("cut-after 5000\n");
  auto r = w.cli({"send", "--yes"});
  if (r.status == 0) {
    EXPECT_TRUE(contains(r.out, kSendDone)) << r.out;
    EXPECT_EQ(w.palmSet(), contents(w.outgoing()));
  } else {
    EXPECT_FALSE(contains(r.out, kSendDone)) << r.out;
    auto onPalm = w.palmSet();
    std::erase_if(onPalm, [](const auto& f) { return f.first == "mpnew" || f.first == "MPNEW"; });
    EXPECT_EQ(onPalm, oldSet);
  }
  w.palmtop.palm.control("normal\n");
  r = w.cli({"send", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, kSendDone)) << r.out;
  EXPECT_EQ(w.palmSet(), contents(w.outgoing()));
}

// Replies named in another letter case and with a space arrive, are stored
// once and go from the palmtop.
TEST_P(PlpfuseMountLink, RepliesNamedInAnotherCaseAndWithASpace) {
  MountLinkRound w(series());
  ASSERT_TRUE(w.palmtop.mount.mounted()) << w.palmtop.mount.error();
  ASSERT_EQ(w.palmsim({"reply", w.palm(), "--count", "2", "--seed", "3"}).status, 0);
  const auto replies = fileNames(w.palm());
  ASSERT_EQ(replies.size(), 2u);
  fs::rename(w.palm() + "/" + replies[0], w.palm() + "/REP0001.REP");
  fs::rename(w.palm() + "/" + replies[1], w.palm() + "/rep 0002.rep");
  auto r = w.cli({"fetch-replies", "--yes"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "2 replies fetched")) << r.out;
  EXPECT_TRUE(fileNames(w.palm()).empty());
  r = w.cli({"load-replies"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(testing::queryCount(w.store + "/merrow.mdb", "SELECT count(*) FROM \"Outgoing\""), 2);
}

// A drive without room for the set: refused before anything changes.
TEST_P(PlpfuseMountLink, AFullDrive) {
  MountLinkRound w(series(), 3000);
  ASSERT_TRUE(w.palmtop.mount.mounted()) << w.palmtop.mount.error();
  ASSERT_EQ(w.cli({"get-messages", "--all-groups"}).status, 0);
  const auto r = w.cli({"send", "--yes"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_FALSE(contains(r.out, kSendDone)) << r.out;
  EXPECT_TRUE(contains(r.out + r.err, "does not fit on the Psion's drive")) << r.out << r.err;
  EXPECT_TRUE(fileNames(w.palm()).empty());
}

// A palmtop that takes requests and never answers: the time limit ends the
// operation with a message, never a hang. (The request plpfuse took stays in
// the kernel until the link drops, and with it the process's end: the test
// drops the link a while after the limit.)
TEST_P(PlpfuseMountLink, ASilentPalmtopIsEndedByTheTimeLimit) {
  MountLinkRound w(series());
  ASSERT_TRUE(w.palmtop.mount.mounted()) << w.palmtop.mount.error();
  ASSERT_EQ(w.palmsim({"reply", w.palm(), "--count", "1", "--seed", "3"}).status, 0);
  w.setLimit(2);
  w.palmtop.palm.control("silent\n");
  std::thread unplug([&] {
    std::this_thread::sleep_for(std::chrono::seconds(8));
    w.palmtop.palm.stop();
  });
  const auto r = w.cli({"fetch-replies", "--yes"});
  unplug.join();
  EXPECT_EQ(r.status, kExitNotConnected) << r.out << r.err;
  EXPECT_TRUE(contains(r.out + r.err, "The Psion did not answer within 2 seconds"))
      << r.out << r.err;
  EXPECT_TRUE(fileNames(w.prog + "/frompsi").empty());
  EXPECT_EQ(fileNames(w.palm()).size(), 1u);
}

// No palmtop on the cable: the message a Psion owner understands, on the
// screen and in the log, and nothing changed; plugged in again, it works.
TEST_P(PlpfuseMountLink, ThePalmtopNotConnected) {
  MountLinkRound w(series());
  ASSERT_TRUE(w.palmtop.mount.mounted()) << w.palmtop.mount.error();
  ASSERT_EQ(w.cli({"get-messages", "--all-groups"}).status, 0);
  ASSERT_EQ(w.cli({"send", "--yes"}).status, 0);
  ASSERT_EQ(w.palmsim({"reply", w.palm(), "--count", "2", "--seed", "3"}).status, 0);
  const auto before = contents(w.palm());
  w.palmtop.palm.control("disconnected\n");
  for (const char* command : {"send", "fetch-replies", "reconcile"}) {
    const auto r = w.cli({command, "--yes"});
    EXPECT_EQ(r.status, kExitNotConnected) << command << r.out << r.err;
    EXPECT_TRUE(contains(r.out + r.err, kNotConnected)) << command << r.out << r.err;
  }
  EXPECT_TRUE(contains(readBytes(w.prog + "/merpsion.log"), kNotConnected));
  EXPECT_EQ(contents(w.palm()), before);
  EXPECT_TRUE(fileNames(w.prog + "/frompsi").empty());
  w.palmtop.palm.control("normal\n");
  const auto r = w.cli({"fetch-replies", "--yes"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(fileNames(w.prog + "/frompsi").size(), 2u);
}

}  // namespace
}  // namespace merpsion
