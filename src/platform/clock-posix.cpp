// SPDX-License-Identifier: GPL-3.0-or-later
#include <ctime>

#include "platform/clock.h"

namespace merpsion::platform {

namespace {
// Reads the system time once and splits it into local date, time and zone offset, handed out
// through one shared clock.
class SystemClock final : public Clock {
 public:
  LocalDateTime now() const override {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    LocalDateTime out;
    // The C library counts years from 1900 and months from 0.
    out.year = tm.tm_year + 1900;
    out.month = tm.tm_mon + 1;
    out.day = tm.tm_mday;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec;
    out.weekday = tm.tm_wday;
    // Seconds east of UTC become minutes: 3600 gives 60.
    out.utcOffsetMinutes = static_cast<int>(tm.tm_gmtoff / 60);
    return out;
  }
};
}  // namespace

const Clock& systemClock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace merpsion::platform
