// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/long_step.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace merpsion::detail {

namespace {

// How often the calling thread offers the Ui a turn; the Ui's own yield
// decides how often that reaches its event loop.
constexpr std::chrono::milliseconds kYieldEvery{5};

}  // namespace

void runBesideUi(Ui& ui, const std::function<void()>& step) {
  std::mutex mutex;
  std::condition_variable endedSignal;
  bool ended = false;
  std::exception_ptr thrown;
  std::thread worker;
  try {
    worker = std::thread([&] {
      try {
        step();
      } catch (...) {
        thrown = std::current_exception();
      }
      const std::lock_guard<std::mutex> lock(mutex);
      ended = true;
      endedSignal.notify_one();
    });
  } catch (const std::system_error&) {
    step();  // no thread to be had: the step blocks the caller, as it would anyway
    return;
  }
  try {
    std::unique_lock<std::mutex> lock(mutex);
    while (!endedSignal.wait_for(lock, kYieldEvery, [&] { return ended; })) {
      lock.unlock();
      ui.yield();
      lock.lock();
    }
  } catch (...) {
    worker.join();  // the step ends before anything it uses goes away
    throw;
  }
  worker.join();
  if (thrown) std::rethrow_exception(thrown);
}

}  // namespace merpsion::detail
