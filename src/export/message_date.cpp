#include "export/message_date.h"

#include <chrono>
#include <cstdio>
#include <vector>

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

// Splits the text into tokens: runs of digits, runs of letters, and single
// other characters; blanks and comments (nested parentheses) separate them.
std::vector<std::string> tokens(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (isBlank(c)) {
      ++i;
    } else if (c == '(') {
      int depth = 0;
      while (i < text.size()) {
        if (text[i] == '\\' && i + 1 < text.size()) {
          i += 2;
          continue;
        }
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && --depth == 0) {
          ++i;
          break;
        }
        ++i;
      }
    } else if (isDigit(c) || isAsciiLetter(c)) {
      const bool digits = isDigit(c);
      const std::size_t start = i;
      while (i < text.size() && (digits ? isDigit(text[i]) : isAsciiLetter(text[i]))) ++i;
      out.emplace_back(text.substr(start, i - start));
    } else {
      out.emplace_back(1, c);
      ++i;
    }
  }
  return out;
}

bool allDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!isDigit(c)) return false;
  return true;
}

int number(const std::string& s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

int monthOf(const std::string& word) {
  if (word.size() < 3) return 0;
  for (int m = 0; m < 12; ++m)
    if (platform::equalsFolded(word.substr(0, 3), kMonthNames[static_cast<std::size_t>(m)]))
      return m + 1;
  return 0;
}

// The zone's offset east of UTC in minutes; 0 when unknown.
int zoneMinutes(const std::vector<std::string>& t, std::size_t i) {
  if (i >= t.size()) return 0;
  if ((t[i] == "+" || t[i] == "-") && i + 1 < t.size() && allDigits(t[i + 1]) &&
      t[i + 1].size() == 4) {
    const int hh = number(t[i + 1].substr(0, 2));
    const int mm = number(t[i + 1].substr(2, 2));
    if (mm >= 60) return 0;
    return (t[i] == "+" ? 1 : -1) * (hh * 60 + mm);
  }
  const std::string z = platform::foldCase(t[i]);
  struct Named {
    const char* name;
    int hours;
  };
  static const Named named[] = {{"ut", 0},   {"gmt", 0},  {"utc", 0},  {"z", 0},
                                {"est", -5}, {"edt", -4}, {"cst", -6}, {"cdt", -5},
                                {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7}};
  for (const auto& n : named)
    if (z == n.name) return n.hours * 60;
  return 0;
}

}  // namespace

std::optional<MessageTime> readMessageDate(std::string_view text) {
  const std::vector<std::string> t = tokens(text);
  std::size_t i = 0;
  // Optional weekday, with or without its comma; other marks after it ("Wed.",
  // "Mi.,") are passed over too.
  if (i < t.size() && isAsciiLetter(t[i][0]) && monthOf(t[i]) == 0) {
    ++i;
    while (i < t.size() && t[i].size() == 1 && !isDigit(t[i][0]) && !isAsciiLetter(t[i][0])) ++i;
  }
  if (i >= t.size() || !allDigits(t[i]) || t[i].size() > 2) return std::nullopt;
  const int day = number(t[i++]);
  if (i < t.size() && t[i] == "-") ++i;  // 21-Oct-1998
  if (i >= t.size() || !isAsciiLetter(t[i][0])) return std::nullopt;
  const int month = monthOf(t[i++]);
  if (month == 0) return std::nullopt;
  if (i < t.size() && t[i] == "-") ++i;
  if (i >= t.size() || !allDigits(t[i])) return std::nullopt;
  const std::string& yearText = t[i++];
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
  if (i + 2 >= t.size() || !allDigits(t[i]) || t[i].size() > 2 || t[i + 1] != ":" ||
      !allDigits(t[i + 2]) || t[i + 2].size() != 2)
    return std::nullopt;
  const int hour = number(t[i]);
  const int minute = number(t[i + 2]);
  i += 3;
  int second = 0;
  if (i + 1 < t.size() && t[i] == ":" && allDigits(t[i + 1]) && t[i + 1].size() == 2) {
    second = number(t[i + 1]);
    i += 2;
  }
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;

  const int zone = zoneMinutes(t, i);
  const chrono::sys_seconds utc = chrono::sys_days{date} + chrono::hours{hour} +
                                  chrono::minutes{minute} + chrono::seconds{second} -
                                  chrono::minutes{zone};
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

std::string formatMessageTime(const MessageTime& time) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d %.3s %04d     Time: %02d:%02d:%02d", time.day,
                kMonthNames[static_cast<std::size_t>(time.month - 1)].data(), time.year, time.hour,
                time.minute, time.second);
  return buf;
}

std::string dateLine(std::string_view storedText) {
  if (const auto time = readMessageDate(storedText)) return "Date: " + formatMessageTime(*time);
  std::size_t b = 0, e = storedText.size();
  while (b < e && (storedText[b] == ' ' || storedText[b] == '\t')) ++b;
  while (e > b && (storedText[e - 1] == ' ' || storedText[e - 1] == '\t')) --e;
  return "Date: " + std::string(storedText.substr(b, e - b));
}

}  // namespace merpsion
