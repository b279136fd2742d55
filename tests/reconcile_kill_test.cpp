// SPDX-License-Identifier: GPL-3.0-or-later
// A reconciliation killed in the middle of saving leaves every flag as it was;
// one that runs to its end changes them all.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <algorithm>
#include <chrono>
#include <thread>

#include "palmtop/test_lists.h"
#include "platform/files.h"
#include "reconcile/reconcile.h"
#include "storemaker/store_maker.h"
#include "support/recording_ui.h"
#include "support/store_steps.h"
#include "support/temp_dir.h"
#include "support/test_process.h"

namespace merpsion {
namespace {

using testing::TempDir;
using testing::writeBytes;

constexpr int kMessages = 2000;

class ReconcileKill : public ::testing::Test {
 protected:
  void SetUp() override {
    storemaker::StoreContents contents;
    contents.iniInfo = storemaker::iniRecords("Ann Demo", "ann@merrow.example", "1042", "", {});
    contents.tables = {{"Mail", {}}, {"merrow:announce", {}}};
    for (int i = 0; i < kMessages; ++i) {
      storemaker::MessageRecord m;
      m.read = 0;
      m.messageId = "<m" + std::to_string(i) + "@x>";
      contents.tables[static_cast<std::size_t>(i % 2)].messages.push_back(m);
      listed.push_back({i % 2 ? "merrow.announce" : "Mail", ' ', *m.messageId});
    }
    std::stable_sort(listed.begin(), listed.end(),
                     [](const auto& a, const auto& b) { return a.group < b.group; });
    storemaker::writeStore(dir.file("merrow"), contents);
    state.workDir = dir.file("files");
    state.incomingDir = dir.file("frompsi");
    state.storePath = dir.file("merrow/merrow.mdb");
  }

  void returnLists() {
    const testlists::ReturnedSet lists = testlists::returnedSetOf(listed);
    writeBytes(dir.file("frompsi/grouplst.lst"), lists.groupIndex);
    writeBytes(dir.file("frompsi/groups.lst"), lists.subjectIndex);
    writeBytes(dir.file("frompsi/subjects.lst"), lists.messageIndex);
  }

  int readCount() {
    int n = 0;
    const auto dbOwned = testing::openStore(state.storePath);  // rolls back what a killed run left
    store::Database& db = *dbOwned;
    for (const auto* table : {"Mail", "merrow:announce"})
      EXPECT_TRUE(db.scan(table, {"Read"}, [&](const store::ScannedRecord& r) {
                      n += r.yesNo(0);
                      return true;
                    }).ok());
    return n;
  }

  TempDir dir;
  AppState state;
  std::vector<testlists::ListedMessage> listed;
};

TEST_F(ReconcileKill, AKilledRunChangesNoFlagAndAWholeRunChangesAll) {
  returnLists();
  const std::string journal = state.storePath + "-journal";
#ifdef _WIN32
  // No fork here: merpsion-reconcile-held reconciles, writes a file once its
  // changes are being written, and waits to be killed.
  const std::string ready = dir.file("ready");
  testing::StartedProcess child =
      testing::startProcess(testing::builtProgram("merpsion-reconcile-held"),
                            {state.workDir, state.incomingDir, state.storePath, ready}, dir.path());
  ASSERT_TRUE(child.startError.empty()) << child.startError;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!platform::isRegularFile(ready) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const bool writing = platform::isRegularFile(ready);
  testing::killProcess(child);
  const auto ended = testing::finishProcess(child);
  ASSERT_TRUE(writing) << "the child never started writing (status " << ended.status << ")\n"
                       << ended.out << ended.err;
  ASSERT_EQ(ended.status, testing::kKilledStatus);
#else
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child reconciles; once its changes are being written it tells the
    // parent and waits to be killed.
    close(ready[0]);
    testing::RecordingUi ui;
    bool told = false;
    ui.onYield = [&] {
      if (!told && platform::fileSize(journal).value_or(0) > 0) {
        told = true;
        const char c = 'w';
        if (write(ready[1], &c, 1) != 1) _exit(3);
        for (;;) pause();
      }
    };
    applyReturnedLists(state, ui);
    _exit(2);  // finished without being caught in the middle
  }
  close(ready[1]);
  pollfd p{ready[0], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 20000), 1) << "the child never started writing";
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
#endif
  EXPECT_TRUE(platform::isRegularFile(journal));  // the changes were under way

  EXPECT_EQ(readCount(), 0);

  // The same lists, fetched again, applied to the end.
  returnLists();
  testing::RecordingUi ui;
  EXPECT_EQ(applyReturnedLists(state, ui).outcome, Outcome::Done);
  EXPECT_EQ(readCount(), kMessages);
}

}  // namespace
}  // namespace merpsion
