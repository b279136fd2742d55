// SPDX-License-Identifier: GPL-3.0-or-later
// The tests' clock: fixed moments instead of the system's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace merpsion::testing {

// A local moment: date, time, weekday (0 = Sunday) and the zone's offset in
// minutes east of UTC.
inline platform::LocalDateTime localTime(int year, int month, int day, int hour, int minute,
                                         int second, int weekday, int utcOffsetMinutes = 60) {
  platform::LocalDateTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.weekday = weekday;
  t.utcOffsetMinutes = utcOffsetMinutes;
  return t;
}

// Hands out its moments in order, then keeps giving the last one; one moment
// is a clock that stands still.
class FixedClock final : public platform::Clock {
 public:
  explicit FixedClock(std::vector<platform::LocalDateTime> moments)
      : moments_(std::move(moments)) {}
  platform::LocalDateTime now() const override {
    const auto& t = moments_[std::min(next_, moments_.size() - 1)];
    ++next_;
    return t;
  }
  // How often now() was asked.
  std::size_t reads() const { return next_; }

 private:
  std::vector<platform::LocalDateTime> moments_;
  mutable std::size_t next_ = 0;
};

}  // namespace merpsion::testing
