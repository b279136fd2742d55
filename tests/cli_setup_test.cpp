// merpsion-cli setup and the frame every command shares, run as a process.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/test_process.h"

namespace merpsion {
namespace {

using testing::builtProgram;
using testing::readBytes;
using testing::runProcess;
using testing::TempDir;

const std::string cli = builtProgram("merpsion-cli");

TEST(CliSetup, WritesTheExactSettingsFile) {
  TempDir dir;
  const auto r = runProcess(cli,
                            {"setup", "--merrowdir", "/data/merrow/", "--rcomdir", "/opt/rcom",
                             "--model", "siena", "--drive", "2"},
                            dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(readBytes(dir.file("merpsion.ini")),
            "merrowdir=/data/merrow\r\nrcomdir=/opt/rcom\r\nscreenwidth=40\r\npsion5flag=0\r\n"
            "driveflag=2\r\n");
  // Setup makes no working directory; an operation makes those it needs.
  EXPECT_EQ(testing::fileNames(dir.path()),
            (std::vector<std::string>{"merpsion.ini", "merpsion.lock", "merpsion.log"}));
}

TEST(CliSetup, StartsFromTheSettingsFile) {
  TempDir dir;
  testing::writeBytes(dir.file("merpsion.ini"),
                      "merrowdir=/old\r\nrcomdir=/opt/rcom\r\nscreenwidth=80\r\n"
                      "psion5flag=1\r\ndriveflag=2\r\n");
  const auto r = runProcess(cli, {"setup", "--merrowdir", "/new"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(readBytes(dir.file("merpsion.ini")),
            "merrowdir=/new\r\nrcomdir=/opt/rcom\r\nscreenwidth=80\r\npsion5flag=1\r\n"
            "driveflag=2\r\n");
}

TEST(CliSetup, UsageErrors) {
  TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"setup"},
        {"setup", "--merrowdir"},
        {"setup", "--merrowdir", "/m", "--model", "4"},
        {"setup", "--merrowdir", "/m", "--model", "5", "--drive", "3"},
        {"setup", "--merrowdir", "/m", "--extra"},
        {"no-such-command"}}) {
    const auto r = runProcess(cli, args, dir.path());
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_NE(r.err.find("usage"), std::string::npos);
  }
  EXPECT_EQ(testing::entryCount(dir.path(), "merpsion.ini"), 0);
}

TEST(CliFrame, CommandsNeedASettingsFile) {
  TempDir dir;
  const auto r = runProcess(cli, {"load-replies"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("merpsion-cli setup"), std::string::npos);
}

}  // namespace
}  // namespace merpsion
