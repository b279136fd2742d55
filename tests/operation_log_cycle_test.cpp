// SPDX-License-Identifier: GPL-3.0-or-later
// merpsion.log on a full disk: the operation goes on and reports as it would.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cycle_workspace.h"
#include "support/store_query.h"
#include "support/temp_dir.h"
#include "support/test_process.h"

namespace merpsion {
namespace {

using testing::builtProgram;
using testing::CycleWorkspace;
using testing::runProcess;

TEST(OperationLogCycle, AFullDiskWhileLoggingLetsTheOperationGoOn) {
  MERPSION_POSIX_ONLY(merpsion::testing::kFullDiskIsPosixOnly);
  CycleWorkspace ws;
  std::filesystem::create_directories(ws.incoming);
  ASSERT_EQ(ws.palmsim({"reply", ws.incoming, "--count", "3", "--seed", "2"}).status, 0);
  // Every file may grow up to the log's size: the log itself cannot grow.
  const long long logSize = 300000;
  testing::writeBytes(ws.prog + "/merpsion.log", std::string(logSize, 'o'));
  const auto r = runProcess(builtProgram("merpsion-cli"), {"load-replies"}, ws.prog, logSize);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Load complete"), std::string::npos) << r.out;
  EXPECT_EQ(testing::queryCount(ws.storePath, "SELECT count(*) FROM \"Outgoing\""), 3);
  EXPECT_TRUE(testing::fileNames(ws.incoming).empty());
  EXPECT_EQ(std::filesystem::file_size(ws.prog + "/merpsion.log"),
            static_cast<std::uintmax_t>(logSize));
}

}  // namespace
}  // namespace merpsion
