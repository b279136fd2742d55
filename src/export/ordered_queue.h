// SPDX-License-Identifier: GPL-3.0-or-later
// Numbered jobs done by worker threads and handed back in their order.
//
// Workers take job numbers 0, 1, 2, ... (take) and hand back each job's
// result (put); one consumer takes the results in number order (next). The
// invariants, all under the one lock:
//   consumed_ <= taken_ <= jobs_: a job is taken once, and consumed once,
//     after it was taken;
//   taken_ - consumed_ <= ahead_: a worker takes a job only while fewer than
//     ahead_ jobs are taken and not yet consumed, so at most ahead_ results
//     are held (ahead_ is at least 1, which the job the consumer waits for
//     always fits: it never waits for a job no worker may take);
//   results_[k] holds the result of job consumed_ + k once it was put.
// close() ends the work early: take() then gives no more jobs, and workers
// waiting for room wake.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace merpsion {

template <typename T>
class OrderedQueue {
 public:
  OrderedQueue(std::size_t jobs, std::size_t ahead)
      : jobs_(jobs), ahead_(std::max<std::size_t>(1, ahead)) {}
  OrderedQueue(const OrderedQueue&) = delete;
  OrderedQueue& operator=(const OrderedQueue&) = delete;

  // A worker's next job, waiting for room; nullopt when every job is taken
  // or the queue was closed.
  std::optional<std::size_t> take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ || taken_ >= jobs_ || taken_ - consumed_ < ahead_; });
    if (closed_ || taken_ >= jobs_) return std::nullopt;
    return taken_++;
  }

  // The result of job n (taken, not yet put).
  void put(std::size_t n, T result) {
    {
      std::lock_guard lock(mutex_);
      const std::size_t k = n - consumed_;
      if (results_.size() <= k) results_.resize(k + 1);
      results_[k] = std::move(result);
    }
    changed_.notify_all();
  }

  // The result of the next job in order, waiting until it is put; while it
  // waits, waiting() is called every interval (with the lock let go).
  T next(const std::function<void()>& waiting,
         std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
    std::unique_lock lock(mutex_);
    while (results_.empty() || !results_.front()) {
      if (!changed_.wait_for(lock, interval,
                             [&] { return !results_.empty() && results_.front(); })) {
        lock.unlock();
        if (waiting) waiting();
        lock.lock();
      }
    }
    T result = std::move(*results_.front());
    results_.pop_front();
    ++consumed_;
    lock.unlock();
    changed_.notify_all();
    return result;
  }

  // No job is taken from now on.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const std::size_t jobs_;
  const std::size_t ahead_;
  std::size_t taken_ = 0;
  std::size_t consumed_ = 0;
  bool closed_ = false;
  std::deque<std::optional<T>> results_;
};

// Threads that run work(queue) until it returns; on destruction the queue is
// closed and they are joined. work must take jobs until take() says no more
// and put a result for every job it took.
template <typename T>
class OrderedWorkers {
 public:
  OrderedWorkers(std::size_t jobs, std::size_t ahead, int threads,
                 const std::function<void(OrderedQueue<T>&)>& work)
      : queue_(jobs, ahead) {
    threads_.reserve(static_cast<std::size_t>(std::max(0, threads)));
    try {
      for (int i = 0; i < threads; ++i) threads_.emplace_back([this, work] { work(queue_); });
    } catch (...) {
      stop();
      throw;
    }
  }
  ~OrderedWorkers() { stop(); }
  OrderedWorkers(const OrderedWorkers&) = delete;
  OrderedWorkers& operator=(const OrderedWorkers&) = delete;

  OrderedQueue<T>& queue() { return queue_; }

 private:
  void stop() {
    queue_.close();
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

  OrderedQueue<T> queue_;
  std::vector<std::thread> threads_;
};

}  // namespace merpsion
