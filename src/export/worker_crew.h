// SPDX-License-Identifier: GPL-3.0-or-later
// The worker threads of an export step and what they share with the thread
// that hands out their work: one lock, one condition that says something
// changed, the flag that stops them, and emptied buffers kept for their
// memory. Declared last in its owner, the crew is stopped and joined before
// anything the threads use goes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace merpsion {

class WorkerCrew {
 public:
  WorkerCrew() = default;
  ~WorkerCrew() { stop(); }
  WorkerCrew(const WorkerCrew&) = delete;
  WorkerCrew& operator=(const WorkerCrew&) = delete;

  // Starts n threads running work. When one cannot be started, those that
  // were are stopped and joined, and the error is thrown.
  void start(int n, const std::function<void()>& work) {
    threads_.reserve(static_cast<std::size_t>(n));
    try {
      for (int i = 0; i < n; ++i) threads_.emplace_back(work);
    } catch (...) {
      stop();
      throw;
    }
  }

  // Sets stopped, wakes every waiting thread and joins them all.
  void stop() {
    {
      std::lock_guard lock(mutex);
      stopped = true;
    }
    changed.notify_all();
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

  // With mutex held: keeps an emptied buffer for the next take, up to most
  // of them; buffer is left empty either way.
  void keep(std::string& buffer, std::size_t most) {
    if (buffer.capacity() > 0 && spare_.size() < most) {
      buffer.clear();
      spare_.push_back(std::move(buffer));
    }
    buffer = std::string();
  }
  // With mutex held: a kept buffer, empty, or a new one.
  std::string take() {
    if (spare_.empty()) return {};
    std::string buffer = std::move(spare_.back());
    spare_.pop_back();
    buffer.clear();
    return buffer;
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;  // guarded by mutex

 private:
  std::vector<std::thread> threads_;
  std::vector<std::string> spare_;  // guarded by mutex
};

}  // namespace merpsion
