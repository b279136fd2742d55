// SPDX-License-Identifier: GPL-3.0-or-later
#include "storemaker/demo_dates.h"

#include <cstdio>
#include <string_view>

#include "platform/calendar.h"

namespace merpsion::storemaker::demo {

namespace chrono = std::chrono;

namespace {

// A moment as the store maker counts it: UTC seconds since 1970.
chrono::sys_seconds moment(std::int64_t utc) {
  return chrono::sys_seconds{chrono::seconds{utc}};
}

}  // namespace

std::int64_t utcSeconds(chrono::sys_days day) {
  return chrono::sys_seconds{day}.time_since_epoch().count();
}

// Both changes are worked out as UTC moments, and summer time is half-open: the start counts, the
// end does not. The uk leaves it on 25 October 1998 at 01:00 UTC, so 00:59:59 gives 60 and
// 01:00:00 gives 0.
int zoneOffset(Zone zone, std::int64_t utc) {
  using namespace std::chrono_literals;
  const chrono::sys_seconds at = moment(utc);
  const chrono::year year = chrono::year_month_day{chrono::floor<chrono::days>(at)}.year();
  const auto lastSunday = [&](chrono::month month) {
    return chrono::sys_days{year / month / chrono::Sunday[chrono::last]};
  };
  if (zone == Zone::eastern) {
    // Clocks change at 2:00 local time, which is 07:00 UTC while the offset is still -300, but
    // 06:00 UTC in October, when it is -240.
    const auto start = chrono::sys_days{year / chrono::April / chrono::Sunday[1]} + 7h;
    const auto end = lastSunday(chrono::October) + 6h;
    return at >= start && at < end ? -240 : -300;
  }
  const auto start = lastSunday(chrono::March) + 1h;
  const auto end = lastSunday(chrono::October) + 1h;
  const int base = zone == Zone::uk ? 0 : 60;
  return at >= start && at < end ? base + 60 : base;
}

DateForm pickDateForm(tools::SeededRandom& rng) {
  // One draw decides: 82 in 100 are usual, 4 paddedDay, 7 noWeekday and 7 gmt.
  const std::uint64_t r = rng.below(100);
  if (r < 82) return DateForm::usual;
  if (r < 86) return DateForm::paddedDay;
  if (r < 93) return DateForm::noWeekday;
  return DateForm::gmt;
}

std::string formatDate(std::int64_t utc, int offsetMinutes, DateForm form) {
  if (form == DateForm::gmt) offsetMinutes = 0;
  // The moment is shifted by the offset and then read as if it were UTC, so day, weekday and time
  // all come out local: 23:30 UTC with an offset of 60 gives 00:30 on the next day.
  const chrono::sys_seconds local = moment(utc + offsetMinutes * 60);
  const chrono::sys_days localDay = chrono::floor<chrono::days>(local);
  const chrono::year_month_day c{localDay};
  const chrono::hh_mm_ss time{local - localDay};
  const unsigned dayOfMonth = static_cast<unsigned>(c.day());
  char buf[64];
  char day[16];
  // noWeekday pads the day too, so the first of a month reads 01 there.
  if (form == DateForm::usual || form == DateForm::gmt)
    std::snprintf(day, sizeof day, "%u", dayOfMonth);
  else
    std::snprintf(day, sizeof day, "%02u", dayOfMonth);
  // The sign is written apart, so hours and minutes come from the absolute value: -300 gives
  // -0500.
  const int absOffset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char zone[16];
  if (form == DateForm::gmt)
    std::snprintf(zone, sizeof zone, "GMT");
  else
    std::snprintf(zone, sizeof zone, "%c%02d%02d", offsetMinutes < 0 ? '-' : '+', absOffset / 60,
                  absOffset % 60);
  // c_encoding counts from Sunday as 0, so kDayNames must begin with Sunday; months count from 1,
  // hence the - 1 below.
  const std::string_view weekday = platform::kDayNames[chrono::weekday{localDay}.c_encoding()];
  const std::string_view month = platform::kMonthNames[static_cast<unsigned>(c.month()) - 1];
  std::snprintf(buf, sizeof buf, "%.*s%s%s %.*s %lld %02d:%02d:%02d %s",
                form == DateForm::noWeekday ? 0 : static_cast<int>(weekday.size()), weekday.data(),
                form == DateForm::noWeekday ? "" : ", ", day, static_cast<int>(month.size()),
                month.data(), static_cast<long long>(static_cast<int>(c.year())),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), zone);
  return buf;
}

}  // namespace merpsion::storemaker::demo
