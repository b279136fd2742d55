// SPDX-License-Identifier: GPL-3.0-or-later
// runLongStep: the step runs on another thread while the caller yields, its
// value comes back, what it threw is thrown again, and it always runs to its
// end, even when a yield throws.
#include "app/long_step.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "support/recording_ui.h"

namespace merpsion {
namespace {

using testing::RecordingUi;

// Waits (on the step's thread) until the caller has yielded as often; gives
// up after a minute so that a helper that never yields fails instead of
// hanging.
bool waitForYields(const std::atomic<int>& yields, int count) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (yields.load() < count) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct StepRefused {
  int code;
};

TEST(LongStep, RunsTheStepOnAnotherThreadWhileTheCallerYieldsAndReturnsItsValue) {
  RecordingUi ui;
  std::atomic<int> yields{0};
  std::thread::id yieldedOn;
  ui.onYield = [&] {
    yieldedOn = std::this_thread::get_id();
    ++yields;
  };
  std::thread::id ranOn;
  bool sawYields = false;
  // A value that can only be moved comes back as it was made.
  std::unique_ptr<int> value = runLongStep(ui, [&] {
    ranOn = std::this_thread::get_id();
    sawYields = waitForYields(yields, 3);
    return std::make_unique<int>(42);
  });
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 42);
  EXPECT_TRUE(sawYields) << "the caller did not yield while the step ran";
  EXPECT_GE(ui.yields, 3);
  EXPECT_EQ(yieldedOn, std::this_thread::get_id());
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

TEST(LongStep, ThrowsAgainWhatTheStepThrew) {
  RecordingUi ui;
  // Any type, not only std::exception, keeps its type and content.
  try {
    runLongStep(ui, []() -> int { throw StepRefused{7}; });
    FAIL() << "nothing was thrown";
  } catch (const StepRefused& e) {
    EXPECT_EQ(e.code, 7);
  }
  EXPECT_THROW(runLongStep(ui, [] { throw std::runtime_error("disk full"); }), std::runtime_error);
  // A step without a value runs once.
  int runs = 0;
  runLongStep(ui, [&] { ++runs; });
  EXPECT_EQ(runs, 1);
}

TEST(LongStep, AYieldThatThrowsWaitsForTheStepToEnd) {
  RecordingUi ui;
  std::atomic<int> yields{0};
  ui.onYield = [&] {
    ++yields;
    throw std::runtime_error("the window went");
  };
  std::atomic<bool> ended{false};
  EXPECT_THROW(runLongStep(ui,
                           [&] {
                             waitForYields(yields, 1);
                             // Still running after the throw: the caller
                             // must not go on before this.
                             std::this_thread::sleep_for(std::chrono::milliseconds(20));
                             ended = true;
                           }),
               std::runtime_error);
  EXPECT_TRUE(ended);
  EXPECT_EQ(ui.yields, 1);
}

}  // namespace
}  // namespace merpsion
