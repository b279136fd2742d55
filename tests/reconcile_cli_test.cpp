// SPDX-License-Identifier: GPL-3.0-or-later
// merpsion-cli reconcile as a process: its arguments, and a run whose link
// program is missing, which must leave the lists and the store alone.
#include <gtest/gtest.h>

#include "palmtop/test_lists.h"
#include "storemaker/store_maker.h"
#include "support/temp_dir.h"
#include "support/test_process.h"

namespace merpsion {
namespace {

using testing::builtProgram;
using testing::readBytes;
using testing::runProcess;
using testing::TempDir;

// Setup accepts a link directory that does not exist, so the missing program only comes to light
// when reconcile runs.
TEST(CliReconcile, WithoutTheLinkProgramNothingIsReadOrChanged) {
  TempDir dir;
  storemaker::StoreContents contents;
  contents.iniInfo = storemaker::iniRecords("Ann Demo", "ann@merrow.example", "1042", "", {});
  storemaker::MessageRecord m;
  m.messageId = "<m@x>";
  contents.tables = {{"Mail", {m}}};
  storemaker::writeStore(dir.file("merrow"), contents);
  // Taken before setup, so the comparison at the end covers setup and both reconcile runs.
  const std::string store = readBytes(dir.file("merrow/merrow.mdb"));
  const std::string cli = builtProgram("merpsion-cli");
  ASSERT_EQ(
      runProcess(
          cli, {"setup", "--merrowdir", dir.file("merrow"), "--rcomdir", dir.file("no-rcom-here")},
          dir.path())
          .status,
      0);
  const std::string groups = testlists::groupLine("Mail");
  const std::string messages = testlists::messageRecord(' ', "", "<m@x>", 1);
  testing::writeBytes(dir.file("frompsi/grouplst.lst"), groups);
  testing::writeBytes(dir.file("frompsi/subjects.lst"), messages);

  // Status 2 is a refused command line, distinct from the 1 of a run that fails.
  EXPECT_EQ(runProcess(cli, {"reconcile", "--yes", "--extra"}, dir.path()).status, 2);
  const auto r = runProcess(cli, {"reconcile", "--yes"}, dir.path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out.find("Reconciling"), std::string::npos) << r.out;
  // Byte for byte, the waiting lists must survive; a link program that starts and then fails
  // leaves frompsi empty instead.
  EXPECT_EQ(readBytes(dir.file("frompsi/grouplst.lst")), groups);
  EXPECT_EQ(readBytes(dir.file("frompsi/subjects.lst")), messages);
  EXPECT_EQ(readBytes(dir.file("merrow/merrow.mdb")), store);
}

}  // namespace
}  // namespace merpsion
