// SPDX-License-Identifier: GPL-3.0-or-later
// The Date header text of a stored message, read as an internet date and
// moved to UTC.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace merpsion {

struct MessageTime {
  int year = 0, month = 1, day = 1;  // month 1-12
  int hour = 0, minute = 0, second = 0;
};

// Reads an internet date: an optional weekday (with a comma, another mark or
// none), a one- or two-digit day, a month name in any case, a two- or
// four-digit year (00-49 are 20xx, 50-99 are 19xx), hh:mm with optional :ss,
// perhaps AM or PM (the 12-hour clock: 12 AM is 00, 12 PM is 12), and an
// optional zone (+hhmm/-hhmm, UT, GMT, UTC, each of these three perhaps
// followed by +hhmm/-hhmm as in "GMT+0100", Z, EST EDT CST CDT MST MDT PST
// PDT).
// Comments in parentheses are ignored, and so are extra blanks. The result is
// in UTC; a zone whose minutes are 60 or more, or an unknown zone name, gives
// no adjustment. nullopt when the text is not a date.
std::optional<MessageTime> readMessageDate(std::string_view text);

// The temporary file's Date line: "Date: dd mmm yyyy     Time: hh:mm:ss", or
// "Date: " and the stored text trimmed of blanks when it cannot be read (a
// control character inside it written as a space, so it stays one line).
std::string dateLine(std::string_view storedText);

// dateLine(storedText) appended to out.
void appendDateLine(std::string& out, std::string_view storedText);

// "dd mmm yyyy     Time: hh:mm:ss" without the leading "Date: ".
std::string formatMessageTime(const MessageTime& time);

}  // namespace merpsion
