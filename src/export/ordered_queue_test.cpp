// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/ordered_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace merpsion {
namespace {

// Workers that finish their jobs in any order hand them back in job order,
// never more than `ahead` taken past the one consumed, and every job once.
TEST(OrderedQueue, ResultsComeInJobOrderWithAtMostAheadTaken) {
  for (const int threads : {1, 3, 8}) {
    for (const std::size_t ahead : {1u, 2u, 5u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(ahead) + " ahead");
      constexpr std::size_t kJobs = 200;
      std::atomic<std::size_t> consumed{0};
      std::atomic<bool> overtook{false};
      OrderedWorkers<std::size_t> workers(kJobs, ahead, threads, [&](OrderedQueue<std::size_t>& q) {
        while (const auto k = q.take()) {
          // consumed is set just after next() returns, so it may lag by one.
          if (*k >= consumed.load() + ahead + 1) overtook = true;
          // Later jobs now and then finish before earlier ones.
          if (*k % 7 == 3) std::this_thread::sleep_for(std::chrono::microseconds(200));
          q.put(*k, *k * 10);
        }
      });
      int waits = 0;
      for (std::size_t k = 0; k < kJobs; ++k) {
        ASSERT_EQ(workers.queue().next([&] { ++waits; }, std::chrono::milliseconds(1)), k * 10);
        consumed = k + 1;
      }
      EXPECT_FALSE(overtook.load());
    }
  }
}

// A consumer that stops early (an error in a job) leaves the workers held
// for room; closing the queue, as the destructor does, ends them.
TEST(OrderedQueue, ClosingEndsWorkersWaitingForRoom) {
  std::atomic<int> done{0};
  {
    OrderedWorkers<int> workers(1000, 2, 4, [&](OrderedQueue<int>& q) {
      while (const auto k = q.take()) {
        q.put(*k, static_cast<int>(*k));
        ++done;
      }
    });
    EXPECT_EQ(workers.queue().next(nullptr), 0);
  }
  EXPECT_LE(done.load(), 3);  // the one consumed and at most two ahead
}

// No job: take says so at once; no worker: the consumer runs nothing.
TEST(OrderedQueue, NoJobsNoResults) {
  OrderedQueue<int> q(0, 3);
  EXPECT_FALSE(q.take().has_value());
  OrderedQueue<int> one(1, 0);  // an ahead of 0 still lets the first job be taken
  ASSERT_EQ(one.take(), std::optional<std::size_t>(0));
  one.put(0, 7);
  EXPECT_EQ(one.next(nullptr), 7);
  EXPECT_FALSE(one.take().has_value());
}

}  // namespace
}  // namespace merpsion
