// SPDX-License-Identifier: GPL-3.0-or-later
// The demo store's Date texts: the senders' zones with the summer-time
// rules of the late 1990s, and the forms the Date headers of the time took.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/seeded_random.h"

namespace merpsion::storemaker::demo {

// UTC seconds since 1970 at the start of a day.
std::int64_t utcSeconds(std::chrono::sys_days day);

enum class Zone { uk, central, eastern };

// The sender's offset from UTC in minutes at a moment, with the summer-time
// rules of the late 1990s.
int zoneOffset(Zone zone, std::int64_t utc);

enum class DateForm {
  usual,      // Wed, 21 Oct 1998 14:05:33 +0100 (Thu, 1 Oct 1998 ... for early days)
  paddedDay,  // Thu, 01 Oct 1998 14:05:33 +0100
  noWeekday,  // 21 Oct 1998 14:05:33 +0100
  gmt,        // Wed, 21 Oct 1998 13:05:33 GMT
};

// Mostly the usual form.
DateForm pickDateForm(tools::SeededRandom& rng);

// The Date text of a moment (UTC seconds) in a zone offsetMinutes east of UTC.
std::string formatDate(std::int64_t utc, int offsetMinutes, DateForm form);

}  // namespace merpsion::storemaker::demo
