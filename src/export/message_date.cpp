// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/message_date.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <chrono>
#include <cstdint>

#include "palmtop/fields.h"
#include "platform/calendar.h"
#include "platform/text.h"

namespace merpsion {

namespace {

using platform::kMonthNames;

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
using platform::isAsciiLetter;

// Hands out the tokens of a text one at a time, without copying it: runs of
// digits, runs of letters, and single other characters; blanks and comments
// (nested parentheses) separate them. An empty token means the text ended.
class Tokens {
 public:
  explicit Tokens(std::string_view text) : text_(text) {}

  // The token k places ahead (0 is the next one), k below kAhead.
  std::string_view peek(std::size_t k = 0) {
    while (count_ <= k) ahead_[(first_ + count_++) % kAhead] = scan();
    return ahead_[(first_ + k) % kAhead];
  }
  // Passes over the next n tokens, each one peeked at already.
  void skip(std::size_t n = 1) {
    assert(n <= count_);
    first_ = (first_ + n) % kAhead;
    count_ -= n;
  }

 private:
  static constexpr std::size_t kAhead = 4;

  std::string_view scan() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (isBlank(c)) {
        ++pos_;
      } else if (c == '(') {
        skipComment();
      } else if (isDigit(c) || isAsciiLetter(c)) {
        const bool digits = isDigit(c);
        const std::size_t start = pos_;
        while (pos_ < text_.size() && (digits ? isDigit(text_[pos_]) : isAsciiLetter(text_[pos_])))
          ++pos_;
        return text_.substr(start, pos_ - start);
      } else {
        return text_.substr(pos_++, 1);
      }
    }
    return {};
  }

  void skipComment() {
    int depth = 0;
    while (pos_ < text_.size()) {
      if (text_[pos_] == '\\' && pos_ + 1 < text_.size()) {
        pos_ += 2;
        continue;
      }
      if (text_[pos_] == '(') ++depth;
      if (text_[pos_] == ')' && --depth == 0) {
        ++pos_;
        return;
      }
      ++pos_;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::array<std::string_view, kAhead> ahead_{};
  std::size_t first_ = 0, count_ = 0;
};

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!isDigit(c)) return false;
  return true;
}

bool isLetters(std::string_view s) {
  return !s.empty() && isAsciiLetter(s[0]);
}

int number(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// The first three letters of a word in lower case as one number, to compare
// with names in one step; month and zone names are ASCII, and no other letter
// of the store's character set folds to an ASCII one.
constexpr std::uint32_t key3(std::string_view word) {
  std::uint32_t key = 0;
  for (std::size_t i = 0; i < 3; ++i)
    key =
        key << 8 | static_cast<unsigned char>(i < word.size() ? platform::asciiLower(word[i]) : 0);
  return key;
}

int monthOf(std::string_view word) {
  if (word.size() < 3) return 0;
  static constexpr std::uint32_t months[12] = {key3("jan"), key3("feb"), key3("mar"), key3("apr"),
                                               key3("may"), key3("jun"), key3("jul"), key3("aug"),
                                               key3("sep"), key3("oct"), key3("nov"), key3("dec")};
  const std::uint32_t key = key3(word);
  for (int m = 0; m < 12; ++m)
    if (months[m] == key) return m + 1;
  return 0;
}

// A "+hhmm" or "-hhmm" offset at the next two tokens: minutes east of UTC (0
// when its minutes are 60 or more); nullopt when none stands there.
std::optional<int> numericOffset(Tokens& t, std::size_t k) {
  const std::string_view sign = t.peek(k);
  const std::string_view digits = t.peek(k + 1);
  if ((sign != "+" && sign != "-") || digits.size() != 4 || !allDigits(digits)) return std::nullopt;
  const int hh = number(digits.substr(0, 2));
  const int mm = number(digits.substr(2, 2));
  if (mm >= 60) return 0;
  return (sign == "+" ? 1 : -1) * (hh * 60 + mm);
}

// Whether summer time applies at a wall-clock moment of a POSIX-style zone
// without rules ("EST5EDT", "CET-1CEST"): west of UTC by the North American
// rules of the year, east of it (and at UTC) by the European ones.
bool summerTime(std::chrono::sys_seconds wall, int standardMinutes) {
  namespace chrono = std::chrono;
  const chrono::year y = chrono::year_month_day{chrono::floor<chrono::days>(wall)}.year();
  const int year = static_cast<int>(y);
  const auto sunday = [&](unsigned month, unsigned n) {
    return chrono::sys_days{y / chrono::month{month} / chrono::Sunday[n]};
  };
  const auto lastSunday = [&](unsigned month) {
    return chrono::sys_days{y / chrono::month{month} / chrono::Sunday[chrono::last]};
  };
  if (standardMinutes < 0) {
    // From 02:00 standard time to 02:00 summer time, both as the wall shows.
    chrono::sys_days start, end;
    if (year >= 2007) {
      start = sunday(3, 2);
      end = sunday(11, 1);
    } else if (year >= 1987) {
      start = sunday(4, 1);
      end = lastSunday(10);
    } else if (year >= 1967) {
      start = lastSunday(4);
      end = lastSunday(10);
    } else {
      return false;
    }
    return wall >= start + chrono::hours{2} && wall < end + chrono::hours{2};
  }
  // From 01:00 to 01:00 UTC.
  if (year < 1981) return false;
  const chrono::sys_seconds utc = wall - chrono::minutes{standardMinutes};
  const chrono::sys_days end = year >= 1996 ? lastSunday(10) : lastSunday(9);
  return utc >= lastSunday(3) + chrono::hours{1} && utc < end + chrono::hours{1};
}

// The zone's offset east of UTC in minutes, for the wall-clock moment the
// text gave; 0 when unknown. A numeric offset after a zone name ("CEST
// +0200", "GMT+0100") is the one that counts.
int zoneMinutes(Tokens& t, std::chrono::sys_seconds wall) {
  if (const auto offset = numericOffset(t, 0)) return *offset;
  const std::string_view z = t.peek();
  if (!isLetters(z)) return 0;
  if (const auto offset = numericOffset(t, 1)) return *offset;
  // A POSIX-style zone: a name, hours west of UTC (perhaps signed), the
  // summer time's name ("EST5EDT", "CET-1CEST").
  {
    std::size_t k = 1;
    int west = 1;
    if (t.peek(k) == "+" || t.peek(k) == "-") west = t.peek(k++) == "-" ? -1 : 1;
    const std::string_view hours = t.peek(k);
    if (allDigits(hours) && hours.size() <= 2 && number(hours) <= 14 && isLetters(t.peek(k + 1))) {
      const int standard = -west * number(hours) * 60;
      return summerTime(wall, standard) ? standard + 60 : standard;
    }
  }
  if (z.size() > 3) return 0;
  struct Named {
    std::uint32_t name;
    int hours;
  };
  static constexpr Named named[] = {{key3("ut"), 0},   {key3("gmt"), 0},  {key3("utc"), 0},
                                    {key3("z"), 0},    {key3("est"), -5}, {key3("edt"), -4},
                                    {key3("cst"), -6}, {key3("cdt"), -5}, {key3("mst"), -7},
                                    {key3("mdt"), -6}, {key3("pst"), -8}, {key3("pdt"), -7}};
  const std::uint32_t key = key3(z);
  for (const auto& n : named)
    if (n.name == key) return n.hours * 60;
  return 0;
}

// The moment given on a wall clock at zone minutes east of UTC, in UTC;
// nullopt past the year 9999.
std::optional<MessageTime> inUtc(std::chrono::sys_seconds wall, int zone) {
  namespace chrono = std::chrono;
  const chrono::sys_seconds utc = wall - chrono::minutes{zone};
  const chrono::sys_days utcDay = chrono::floor<chrono::days>(utc);
  const chrono::year_month_day utcDate{utcDay};
  const chrono::hh_mm_ss utcTime{utc - utcDay};
  MessageTime out;
  out.year = static_cast<int>(utcDate.year());
  if (out.year > 9999) return std::nullopt;
  out.month = static_cast<int>(static_cast<unsigned>(utcDate.month()));
  out.day = static_cast<int>(static_cast<unsigned>(utcDate.day()));
  out.hour = static_cast<int>(utcTime.hours().count());
  out.minute = static_cast<int>(utcTime.minutes().count());
  out.second = static_cast<int>(utcTime.seconds().count());
  return out;
}

// The form nearly every message has, "Wed, 21 Oct 1998 14:05:33 +0100" (the
// weekday perhaps left out, the day and the hour of one digit or two, single
// spaces, the zone perhaps "GMT" at the end of the text), read by position;
// nullopt for any other text, and for this form with a date or time that
// does not exist, which the tokens then read as they read every text. Both
// give the same moment for a text of this form.
std::optional<MessageTime> readUsualDate(std::string_view s) {
  std::size_t i = 0;
  const auto digits = [&](std::size_t n) {
    if (s.size() - i < n) return -1;
    int v = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (!isDigit(s[i + k])) return -1;
      v = v * 10 + (s[i + k] - '0');
    }
    i += n;
    return v;
  };
  // One or two digits, then what must follow them.
  const auto shortNumber = [&](char then) {
    const int first = digits(1);
    if (first < 0) return -1;
    int v = first;
    if (i < s.size() && isDigit(s[i])) v = v * 10 + (s[i++] - '0');
    if (i >= s.size() || s[i] != then) return -1;
    ++i;
    return v;
  };
  const auto word = [&](char then) {
    if (s.size() - i < 4 || !isAsciiLetter(s[i]) || !isAsciiLetter(s[i + 1]) ||
        !isAsciiLetter(s[i + 2]) || s[i + 3] != then)
      return std::string_view();
    const std::string_view w = s.substr(i, 3);
    i += 4;
    return w;
  };
  if (s.empty()) return std::nullopt;
  if (!isDigit(s[0])) {
    const std::string_view weekday = word(',');
    if (weekday.empty() || monthOf(weekday) != 0 || i >= s.size() || s[i++] != ' ')
      return std::nullopt;
  }
  const int day = shortNumber(' ');
  const std::string_view monthName = word(' ');
  const int month = monthName.empty() ? 0 : monthOf(monthName);
  if (day < 0 || month == 0) return std::nullopt;
  const int year = digits(4);
  if (year < 1000 || i >= s.size() || s[i++] != ' ') return std::nullopt;
  const int hour = shortNumber(':');
  const int minute = digits(2);
  if (hour < 0 || minute < 0 || i >= s.size() || s[i++] != ':') return std::nullopt;
  const int second = digits(2);
  if (second < 0 || i + 1 >= s.size() || s[i++] != ' ') return std::nullopt;
  int zone = 0;
  if (s.substr(i) != "GMT") {
    const char sign = s[i++];
    const int offset = digits(4);
    if ((sign != '+' && sign != '-') || offset < 0 || (i < s.size() && isDigit(s[i])))
      return std::nullopt;
    const int hh = offset / 100, mm = offset % 100;
    zone = mm >= 60 ? 0 : (sign == '+' ? 1 : -1) * (hh * 60 + mm);
  }
  namespace chrono = std::chrono;
  const chrono::year_month_day date{chrono::year{year}, chrono::month{static_cast<unsigned>(month)},
                                    chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  // A moment whose day stays the same in UTC needs no calendar.
  if (const int utcMinutes = hour * 60 + minute - zone;
      second < 60 && utcMinutes >= 0 && utcMinutes < 24 * 60) {
    MessageTime out;
    out.year = year;
    out.month = month;
    out.day = day;
    out.hour = utcMinutes / 60;
    out.minute = utcMinutes % 60;
    out.second = second;
    return out;
  }
  return inUtc(chrono::sys_days{date} + chrono::hours{hour} + chrono::minutes{minute} +
                   chrono::seconds{second},
               zone);
}

}  // namespace

std::optional<MessageTime> readMessageDate(std::string_view text) {
  if (const auto usual = readUsualDate(text)) return usual;
  Tokens t(text);
  // Optional weekday, with or without its comma; other marks after it ("Wed.",
  // "Mi.,") are passed over too.
  if (isLetters(t.peek()) && monthOf(t.peek()) == 0) {
    t.skip();
    while (t.peek().size() == 1 && !isDigit(t.peek()[0]) && !isAsciiLetter(t.peek()[0])) t.skip();
  }
  if (!allDigits(t.peek()) || t.peek().size() > 2) return std::nullopt;
  const int day = number(t.peek());
  t.skip();
  if (t.peek() == "-") t.skip();  // 21-Oct-1998
  if (!isLetters(t.peek())) return std::nullopt;
  const int month = monthOf(t.peek());
  t.skip();
  if (month == 0) return std::nullopt;
  if (t.peek() == "-") t.skip();
  const std::string_view yearText = t.peek();
  if (!allDigits(yearText)) return std::nullopt;
  t.skip();
  int year;
  if (yearText.size() == 2) {
    year = number(yearText);
    year += year < 50 ? 2000 : 1900;
  } else if (yearText.size() == 4) {
    year = number(yearText);
  } else {
    return std::nullopt;
  }
  namespace chrono = std::chrono;
  const chrono::year_month_day date{chrono::year{year}, chrono::month{static_cast<unsigned>(month)},
                                    chrono::day{static_cast<unsigned>(day)}};
  if (year < 1000 || !date.ok()) return std::nullopt;

  // hh:mm with optional :ss
  if (!allDigits(t.peek(0)) || t.peek(0).size() > 2 || t.peek(1) != ":" || !allDigits(t.peek(2)) ||
      t.peek(2).size() != 2)
    return std::nullopt;
  int hour = number(t.peek(0));
  const int minute = number(t.peek(2));
  t.skip(3);
  int second = 0;
  if (t.peek(0) == ":" && allDigits(t.peek(1)) && t.peek(1).size() == 2) {
    second = number(t.peek(1));
    t.skip(2);
    // Fractions of a second are passed over ("14:05:33.123").
    if (t.peek(0) == "." && allDigits(t.peek(1))) t.skip(2);
  }
  // The 12-hour clock: 12 AM is 00, 12 PM is 12. An hour outside 1 to 12
  // stands as written.
  if (const std::string_view half = t.peek(); half.size() == 2 && key3(half) == key3("am")) {
    if (hour >= 1 && hour <= 12) hour %= 12;
    t.skip();
  } else if (half.size() == 2 && key3(half) == key3("pm")) {
    if (hour >= 1 && hour <= 12) hour = hour % 12 + 12;
    t.skip();
  }
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;

  const chrono::sys_seconds wall = chrono::sys_days{date} + chrono::hours{hour} +
                                   chrono::minutes{minute} + chrono::seconds{second};
  return inUtc(wall, zoneMinutes(t, wall));
}

namespace {

constexpr std::size_t kTimeTextSize = 30;  // "dd mmm yyyy     Time: hh:mm:ss"

void appendTime(std::string& out, const MessageTime& time) {
  char buf[kTimeTextSize];
  const auto two = [&](std::size_t at, int v) {
    buf[at] = static_cast<char>('0' + v / 10 % 10);
    buf[at + 1] = static_cast<char>('0' + v % 10);
  };
  two(0, time.day);
  buf[2] = ' ';
  const std::string_view month = kMonthNames[static_cast<std::size_t>(time.month - 1)];
  std::copy(month.begin(), month.end(), buf + 3);
  buf[6] = ' ';
  two(7, time.year / 100);
  two(9, time.year);
  constexpr std::string_view kTime = "     Time: ";
  std::copy(kTime.begin(), kTime.end(), buf + 11);
  two(22, time.hour);
  buf[24] = ':';
  two(25, time.minute);
  buf[27] = ':';
  two(28, time.second);
  out.append(buf, kTimeTextSize);
}

}  // namespace

std::string formatMessageTime(const MessageTime& time) {
  std::string out;
  out.reserve(kTimeTextSize);
  appendTime(out, time);
  return out;
}

std::string dateLine(std::string_view storedText) {
  std::string line;
  appendDateLine(line, storedText);
  return line;
}

void appendDateLine(std::string& out, std::string_view storedText) {
  constexpr std::string_view kLabel = "Date: ";
  out += kLabel;
  if (const auto time = readMessageDate(storedText)) {
    appendTime(out, *time);
    return;
  }
  std::size_t b = 0, e = storedText.size();
  while (b < e && isBlank(storedText[b])) ++b;
  while (e > b && isBlank(storedText[e - 1])) --e;
  palmtop::appendFieldText(out, storedText.substr(b, e - b));
}

}  // namespace merpsion
