// SPDX-License-Identifier: GPL-3.0-or-later
// The local clock and zone offset, behind an interface so that tests can fix
// the moment.
#pragma once

namespace merpsion::platform {

struct LocalDateTime {
  int year = 1970, month = 1, day = 1;  // month 1-12
  int hour = 0, minute = 0, second = 0;
  int weekday = 4;           // 0 = Sunday
  int utcOffsetMinutes = 0;  // local time minus UTC at that moment
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalDateTime now() const = 0;
};

// The system's clock in the local zone.
const Clock& systemClock();

}  // namespace merpsion::platform
