// The system launcher (the link runner starts the link program through it).
#include <poll.h>

#include <gtest/gtest.h>

#include "platform/process.h"

namespace merpsion::platform {
namespace {

bool readable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeoutMs) == 1;
}

TEST(SystemLauncher, TheNotifierBecomesReadableWhenTheChildEnds) {
  std::string error;
  auto child = systemLauncher().start("/bin/sh", {"-c", "sleep 0.3; exit 3"}, error);
  ASSERT_TRUE(child) << error;
  ASSERT_GE(child->exitNotifier(), 0);
  EXPECT_FALSE(readable(child->exitNotifier(), 0));
  EXPECT_FALSE(child->finished());
  EXPECT_TRUE(readable(child->exitNotifier(), 10000));
  EXPECT_EQ(child->wait(), 3);
  EXPECT_TRUE(child->finished());
  EXPECT_EQ(child->wait(), 3);
}

TEST(SystemLauncher, ASignalGivesOneHundredTwentyEightPlusItsNumber) {
  std::string error;
  auto child = systemLauncher().start("/bin/sh", {"-c", "kill -9 $$"}, error);
  ASSERT_TRUE(child) << error;
  EXPECT_EQ(child->wait(), 128 + 9);
}

TEST(SystemLauncher, AProgramThatCannotStartIsNamed) {
  std::string error;
  EXPECT_FALSE(systemLauncher().start("/nonexistent/rcom", {"/C/W+", "x"}, error));
  EXPECT_NE(error.find("/nonexistent/rcom"), std::string::npos);
  EXPECT_NE(error.find("could not be started"), std::string::npos);
}

}  // namespace
}  // namespace merpsion::platform
