// SPDX-License-Identifier: GPL-3.0-or-later
#include "replies/outgoing_headers.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <tuple>

#include "platform/calendar.h"
#include "replies/timezone.h"

namespace merpsion {

namespace {

using platform::kDayNames;
using platform::kMonthNames;

// The serial's two constants: an offset added in 32-bit arithmetic (wrapping,
// never faulting) and a scale factor. A scale above 1 keeps the serials of
// different numbers apart after the final rounding down.
constexpr std::uint32_t kSerialOffset = 19980521u;
// For n = 1042 the sum is 19981563, times 1.5 is 29972344.5, and the serial is 29972344.
constexpr double kSerialScale = 1.5;

std::string twoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// Keeps an out-of-range weekday or month from reading past the name tables: month 0 gives index
// -1, held at 0, the first name.
std::size_t clampIndex(int v, int size) {
  return static_cast<std::size_t>(v < 0 ? 0 : (v >= size ? size - 1 : v));
}

}  // namespace

std::int32_t messageIdNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // The whole part, held just past the 32-bit range at most.
  constexpr std::int64_t kCap = std::int64_t{1} << 32;
  // Because of the cap, whole * 10 stays far below the 64-bit limit however many digits follow,
  // and the cap still lies outside the 32-bit range, so the checks below catch it.
  std::int64_t whole = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    whole = std::min(kCap, whole * 10 + (text[i] - '0'));
  // The first digit after the point decides the rounding: .5 and more round up.
  if (i + 1 < text.size() && text[i] == '.' && text[i + 1] >= '5' && text[i + 1] <= '9')
    whole = std::min(kCap, whole + 1);
  // The sign is applied after rounding, which sends halves away from zero: "-2.5" gives 2, then 3,
  // then -3. Only one decimal is looked at, so "2.49" stays 2.
  const std::int64_t value = negative ? -whole : whole;
  if (value > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

std::string messageIdSerial(std::int32_t n) {
  // The sum is made unsigned because signed overflow is undefined. For n = 2147483647 it wraps to
  // -2127503128, which gives the serial -3191254692; that no longer fits 32 bits, hence the long
  // long below.
  const auto offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(n) + kSerialOffset);
  const double scaled = static_cast<double>(offset) * kSerialScale;
  return std::to_string(static_cast<long long>(std::floor(scaled)));
}

std::string messageIdDomain(std::string_view address) {
  const auto at = address.find('@');
  if (at == std::string_view::npos) return {};
  // The "@" stays in, so the ID can be joined from its parts without a separator.
  return std::string(address.substr(at));
}

std::string timestampText(const platform::LocalDateTime& t) {
  char buf[32];
  // The remainder holds the year to four digits, since parseTimestamp and messageIdKey count on
  // exactly 14.
  std::snprintf(buf, sizeof buf, "%04d", t.year % 10000);
  return buf + twoDigits(t.month) + twoDigits(t.day) + twoDigits(t.hour) + twoDigits(t.minute) +
         twoDigits(t.second);
}

std::string dateText(const platform::LocalDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d", t.year % 10000);
  return std::string(kDayNames[clampIndex(t.weekday, 7)]) + ", " + std::to_string(t.day) + " " +
         std::string(kMonthNames[clampIndex(t.month - 1, 12)]) + " " + buf + " " +
         twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second);
}

std::optional<platform::LocalDateTime> parseTimestamp(std::string_view text) {
  if (text.size() != 14) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  const auto number = [&](std::size_t from, std::size_t size) {
    int v = 0;
    for (std::size_t i = from; i < from + size; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  platform::LocalDateTime t;
  t.year = number(0, 4);
  t.month = number(4, 2);
  t.day = number(6, 2);
  t.hour = number(8, 2);
  t.minute = number(10, 2);
  t.second = number(12, 2);
  // The calendar check refuses days such as 20250230, which pass the digit test. It must come
  // before sys_days, whose result is meaningful only for a valid date.
  const std::chrono::year_month_day ymd{std::chrono::year{t.year},
                                        std::chrono::month{static_cast<unsigned>(t.month)},
                                        std::chrono::day{static_cast<unsigned>(t.day)}};
  if (!ymd.ok() || t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
  // The text carries no weekday, so it is worked out, with Sunday as 0: 20250303 gives 1, Monday.
  t.weekday = static_cast<int>(std::chrono::weekday{std::chrono::sys_days{ymd}}.c_encoding());
  return t;
}

std::string MessageIdSequence::next(const platform::LocalDateTime& t, std::string_view serial,
                                    std::string_view domain) {
  const std::string stamp = timestampText(t);
  // The control character keeps serial and domain apart, so two different pairs cannot form the
  // same base.
  std::string base = stamp + std::string(serial) + '\x1f' + std::string(domain);
  // Every number up to the last one handed out for this base is taken.
  std::uint64_t n = base == lastBase_ ? lastNumber_ + 1 : 0;
  const auto idWith = [&](std::uint64_t number) {
    return number == 0
               ? stamp + std::string(serial) + std::string(domain)
               : stamp + std::string(serial) + "." + std::to_string(number) + std::string(domain);
  };
  // The starting number is only a guess: IDs entered through take() may hold it and those after
  // it, so the loop goes on to the first free one. After a change of base it starts at 0 again.
  std::string id = idWith(n);
  while (taken_.count(id) != 0) id = idWith(++n);
  lastKey_ = n == 0 ? stamp : stamp + "-" + std::to_string(n);
  // base has been compared already and is not used again, so it can be moved.
  lastBase_ = std::move(base);
  lastNumber_ = n;
  taken_.insert(id);
  return id;
}

std::string messageIdKey(std::string_view idLine) {
  constexpr std::string_view kHead = "Message-ID: <";
  constexpr std::size_t kStamp = 14;
  if (!idLine.starts_with(kHead) || idLine.size() < kHead.size() + kStamp) return {};
  const std::string_view stamp = idLine.substr(kHead.size(), kStamp);
  for (char c : stamp)
    if (c < '0' || c > '9') return {};
  std::string_view serial = idLine.substr(kHead.size() + kStamp);
  // Cutting at "@" first keeps a dot in the domain from being taken for the one before the number.
  serial = serial.substr(0, serial.find_first_of("@>\r\n"));
  // "29972344.2" yields "2" and so the key "20250303090507-2". A serial without a dot, or with
  // anything but digits after it, gives the timestamp alone.
  const std::size_t dot = serial.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == serial.size() ||
      serial.find_first_not_of("0123456789", dot + 1) != std::string_view::npos)
    return std::string(stamp);
  return std::string(stamp) + "-" + std::string(serial.substr(dot + 1));
}

std::string makeOutgoingHeaders(const SenderIdentity& sender, const platform::Clock& clock,
                                MessageIdSequence& sequence) {
  // Zeroed beforehand, so bytes that the call leaves unwritten read as the end of the text.
  char zone[kZoneBufferSize] = {};
  TIMEZONEH(zone, clock);
  // The zone text ends at the first NUL, so no NUL reaches the header.
  std::string zoneText(zone, kZoneBufferSize);
  zoneText.resize(zoneText.find('\0') == std::string::npos ? zoneText.size() : zoneText.find('\0'));
  const std::string dateLine = "Date: " + dateText(clock.now()) + " " + zoneText + "\r\n";
  const std::string serial = messageIdSerial(messageIdNumber(sender.idNumberText));
  const std::string domain = messageIdDomain(sender.address);
  // This call uses up an ID and sets the sequence's lastKey(), so the key of this reply has to be
  // read before the next header is made.
  const std::string idLine = "Message-ID: <" + sequence.next(clock.now(), serial, domain) + ">\r\n";
  return idLine + dateLine;
}

}  // namespace merpsion
