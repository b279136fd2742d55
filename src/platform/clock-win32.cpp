// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows clock: the system time in UTC, turned into local time by the
// zone rules in force at that moment (summer time included); the offset is
// the difference of the two.
#include <windows.h>

#include "platform/clock.h"

namespace merpsion::platform {

namespace {

long long minutesOf(const SYSTEMTIME& t) {
  FILETIME f{};
  SystemTimeToFileTime(&t, &f);
  const unsigned long long ticks =
      (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
  return static_cast<long long>(ticks / 600000000ULL);  // 100 ns ticks per minute
}

class SystemClock final : public Clock {
 public:
  LocalDateTime now() const override {
    SYSTEMTIME utc{}, local{};
    GetSystemTime(&utc);
    utc.wMilliseconds = 0;
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
    LocalDateTime out;
    out.year = local.wYear;
    out.month = local.wMonth;
    out.day = local.wDay;
    out.hour = local.wHour;
    out.minute = local.wMinute;
    out.second = local.wSecond;
    out.weekday = local.wDayOfWeek;  // 0 is Sunday, as here
    out.utcOffsetMinutes = static_cast<int>(minutesOf(local) - minutesOf(utc));
    return out;
  }
};

}  // namespace

const Clock& systemClock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace merpsion::platform
